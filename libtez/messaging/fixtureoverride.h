#pragma once

#include <QDataStream>
#include <QDebug>
#include <QMetaType>
#include <QString>

#include <libtez/tez_export.h>

/// The output overrides of one fixture, as the output state lists them. A value type.
class TEZ_EXPORT FixtureOverride
{
public:
    qint64 fixtureId = 0;
    QString test; ///< the fixture's own test pattern by name; "off" or empty for none
    bool muted = false;
    qint32 identifyRemainingMs = 0; ///< 0 when the fixture is not being identified

    friend bool operator==(const FixtureOverride &, const FixtureOverride &) = default;
};

TEZ_EXPORT QDataStream &operator<<(QDataStream &stream, const FixtureOverride &entry);
TEZ_EXPORT QDataStream &operator>>(QDataStream &stream, FixtureOverride &entry);
TEZ_EXPORT QDebug operator<<(QDebug debug, const FixtureOverride &entry);

Q_DECLARE_METATYPE(FixtureOverride)
