#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QPoint>

#include <libtez/tez_export.h>

/// The placement of one fixture in the video frame: the window's position (pixels, or 1/65536
/// of the frame for relative placement), its rotation in degrees and its zoom factor. A value
/// type; also a value type of QML with the three properties below.
class TEZ_EXPORT FixtureSettings
{
    Q_GADGET
    Q_PROPERTY(QPoint position MEMBER position)
    Q_PROPERTY(float rotation MEMBER rotation)
    Q_PROPERTY(float zoom MEMBER zoom)

public:
    QPoint position;
    float rotation = 0.0f;
    float zoom = 1.0f;

    // Exact comparison: a placement either changed or it did not.
    friend bool operator==(const FixtureSettings &a, const FixtureSettings &b) noexcept
    {
        return a.position == b.position && a.rotation == b.rotation && a.zoom == b.zoom;
    }
};

// Position, rotation, zoom; under the stream's double precision the two floats take 8 bytes
// each and read back exactly.
TEZ_EXPORT QDataStream &operator<<(QDataStream &stream, const FixtureSettings &settings);
TEZ_EXPORT QDataStream &operator>>(QDataStream &stream, FixtureSettings &settings);
TEZ_EXPORT QDebug operator<<(QDebug debug, const FixtureSettings &settings);

Q_DECLARE_METATYPE(FixtureSettings)
