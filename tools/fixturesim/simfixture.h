#pragma once

#include <QHostAddress>
#include <QSize>
#include <QString>

#include <array>

/// One simulated fixture as it describes itself on the wire: identity, resolution and
/// placement. A plain value; the endpoint that plays it owns a copy and updates the placement
/// when the controller sends one while useAppSettings is set.
struct SimFixture
{
    quint64 id = 0; ///< never 0
    QHostAddress address; ///< IPv4; the endpoint binds to it
    std::array<quint8, 6> mac {};
    QString name;
    QString model; ///< the second text of the presence packet
    QSize resolution {54, 36}; ///< window width x height in pixels
    bool absolute = true;
    /// Absolute positioning: position in frame pixels (the window starts 4 pixels further right
    /// and down). Relative positioning: the window centre as a fraction of the frame x 65535.
    quint16 x = 0;
    quint16 y = 0;
    quint16 rotationCode = 32767; ///< degrees x 91.01945 + 32767, truncated
    quint16 zoomCode = 1024; ///< zoom x 1024
    quint8 streamIndex = 0; ///< 0 to 3
    bool useAppSettings = false;
    quint32 osVersion = 0x010000ff; ///< major, minor, patch, pre-release byte (255 = release)
    quint32 softwareVersion = 0x000100ff;

    friend bool operator==(const SimFixture &, const SimFixture &) = default;
};
