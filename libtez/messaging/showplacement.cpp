/*
 * Streams a placement entry and prints it for debugging; the nested placement goes through its own
 * operators.
 */
#include "showplacement.h"

QDataStream &operator<<(QDataStream &stream, const ShowPlacement &entry)
{
    return stream << entry.fixtureId << entry.name << entry.useAppSettings << entry.stream
                  << entry.placement;
}

// Must read in the order the writer above uses, as nothing in the bytes marks a field.
QDataStream &operator>>(QDataStream &stream, ShowPlacement &entry)
{
    return stream >> entry.fixtureId >> entry.name >> entry.useAppSettings >> entry.stream
            >> entry.placement;
}

QDebug operator<<(QDebug debug, const ShowPlacement &entry)
{
    const QDebugStateSaver saver(debug);
    // Only the id is hexadecimal: without Qt::dec, stream 16 would print as 10.
    debug.nospace() << "ShowPlacement(" << Qt::hex << entry.fixtureId << Qt::dec << ", "
                    << entry.name << ", useAppSettings " << entry.useAppSettings << ", stream "
                    << entry.stream << ", " << entry.placement << ")";
    return debug;
}
