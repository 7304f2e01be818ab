/*
 * Streams and prints one fixture's overrides. Fields carry no tags, so both stream operators must
 * keep the same order: id, test, muted, remaining time.
 */
#include "fixtureoverride.h"

QDataStream &operator<<(QDataStream &stream, const FixtureOverride &entry)
{
    return stream << entry.fixtureId << entry.test << entry.muted << entry.identifyRemainingMs;
}

QDataStream &operator>>(QDataStream &stream, FixtureOverride &entry)
{
    return stream >> entry.fixtureId >> entry.test >> entry.muted >> entry.identifyRemainingMs;
}

QDebug operator<<(QDebug debug, const FixtureOverride &entry)
{
    // Restores the caller's spacing and number base on return.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "FixtureOverride(" << Qt::hex << entry.fixtureId << Qt::dec << ", "
                    << entry.test << ", muted " << entry.muted << ", identify "
                    << entry.identifyRemainingMs << " ms)";
    return debug;
}
