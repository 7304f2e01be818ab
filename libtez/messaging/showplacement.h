#pragma once

#include <QDataStream>
#include <QDebug>
#include <QMetaType>
#include <QString>

#include <libtez/messaging/fixturesettings.h>
#include <libtez/tez_export.h>

/// One fixture of the show as the master drives it: the placement it commands, whether the
/// fixture takes that placement (useAppSettings), the stream that feeds it and the name it
/// announced. What the backups follow and keep in their layout. A value type.
class TEZ_EXPORT ShowPlacement
{
public:
    qint64 fixtureId = 0;
    QString name;
    bool useAppSettings = false;
    qint32 stream = 0; ///< 0 to 255
    FixtureSettings placement;

    friend bool operator==(const ShowPlacement &, const ShowPlacement &) = default;
};

TEZ_EXPORT QDataStream &operator<<(QDataStream &stream, const ShowPlacement &entry);
TEZ_EXPORT QDataStream &operator>>(QDataStream &stream, ShowPlacement &entry);
TEZ_EXPORT QDebug operator<<(QDebug debug, const ShowPlacement &entry);

Q_DECLARE_METATYPE(ShowPlacement)
