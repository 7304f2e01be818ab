/*
 * Streams a peer and prints it for debugging. Reader and writer must keep the same field order,
 * because the bytes carry no field names.
 */
#include "peerstate.h"

#include <QDebug>

QDataStream &operator<<(QDataStream &stream, const PeerState &state)
{
    return stream << state.peerId << state.address << state.hostName;
}

QDataStream &operator>>(QDataStream &stream, PeerState &state)
{
    return stream >> state.peerId >> state.address >> state.hostName;
}

QDebug operator<<(QDebug debug, const PeerState &state)
{
    // Puts the caller's spacing and number base back on return.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "PeerState(" << Qt::hex << state.peerId << Qt::dec << ", "
                    << state.address << ", " << state.hostName << ')';
    return debug;
}
