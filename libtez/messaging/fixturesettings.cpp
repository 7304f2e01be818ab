/*
 * Streams and prints a placement; no field carries a tag, so both stream operators must keep one
 * order.
 */
#include "fixturesettings.h"

#include <QDebug>

QDataStream &operator<<(QDataStream &stream, const FixtureSettings &settings)
{
    return stream << settings.position << settings.rotation << settings.zoom;
}

QDataStream &operator>>(QDataStream &stream, FixtureSettings &settings)
{
    return stream >> settings.position >> settings.rotation >> settings.zoom;
}

QDebug operator<<(QDebug debug, const FixtureSettings &settings)
{
    // Puts back the caller's spacing, which nospace() switches off.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "FixtureSettings(" << settings.position << ", " << settings.rotation
                    << ", " << settings.zoom << ')';
    return debug;
}
