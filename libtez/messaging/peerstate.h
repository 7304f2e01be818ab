#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <libtez/tez_export.h>

/// One peer controller as the application shows it. A value type.
class TEZ_EXPORT PeerState
{
public:
    qint32 peerId = 0; ///< the low 32 bits of the peer id
    QString address; ///< dotted IPv4 address
    QString hostName;

    friend bool operator==(const PeerState &a, const PeerState &b) noexcept
    {
        return a.peerId == b.peerId && a.address == b.address && a.hostName == b.hostName;
    }
};

TEZ_EXPORT QDataStream &operator<<(QDataStream &stream, const PeerState &state);
TEZ_EXPORT QDataStream &operator>>(QDataStream &stream, PeerState &state);
TEZ_EXPORT QDebug operator<<(QDebug debug, const PeerState &state);

Q_DECLARE_METATYPE(PeerState)
