#pragma once

#include <QJsonObject>
#include <QSize>
#include <QString>

#include <libtez/messaging/fixturesettings.h>

/// One fixture of the layout: the placement this application commands for it, and what the
/// fixture last reported about itself, to draw it while it is absent. Fields of the file that
/// this program does not know travel along, so that a rewrite keeps them. A plain value.
struct LayoutEntry
{
    quint64 id = 0; ///< never 0
    QString name;
    QSize resolution { 54, 36 }; ///< the fixture's pixels, width x height
    FixtureSettings placement; ///< position in frame pixels, rotation in degrees, zoom
    int stream = 0; ///< index of the stream that feeds it, 0 to 255
    QJsonObject unknownFields;

    friend bool operator==(const LayoutEntry &, const LayoutEntry &) = default;
};
