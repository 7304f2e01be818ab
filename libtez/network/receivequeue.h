#pragma once

#include <QList>
#include <QMutex>
#include <QNetworkDatagram>

#include <deque>
#include <optional>

#include <libtez/tez_export.h>

/// The bounded hand-over of received datagrams from the network thread to the thread that
/// frames and dispatches them. Two lanes, each with its own limits: peer packets (host presence,
/// master health) and fixture packets (presence, status), so that a flood of fixture packets
/// can neither push peer packets out nor hold them back behind it. Datagrams that do not look
/// like either (no protocol header, data packets) are dropped on arrival. A full lane drops the
/// new datagram and counts it. Thread-safe: push() from the producer, the rest from the consumer.
class TEZ_EXPORT ReceiveQueue
{
public:
    enum class Lane { Peer, Fixture };

    struct Limits
    {
        qsizetype datagrams = 0;
        qsizetype bytes = 0; ///< payload bytes of the datagrams held
    };
    static constexpr Limits kPeerLimits{ 1024, 1 << 20 };
    static constexpr Limits kFixtureLimits{ 8192, 8 << 20 };

    struct PushResult
    {
        bool wake = false; ///< the consumer was idle and has to be told
        bool peerAdded = false; ///< a peer packet came with this push
        qsizetype held = 0; ///< datagrams in both lanes after the push
        qsizetype droppedPeer = 0; ///< peer datagrams refused because their lane was full
        qsizetype droppedFixture = 0; ///< fixture datagrams refused likewise
    };

    explicit ReceiveQueue(Limits peerLimits = kPeerLimits, Limits fixtureLimits = kFixtureLimits);

    /// Moves the datagrams of batch into their lanes (batch is left empty).
    [[nodiscard]] PushResult push(QList<QNetworkDatagram> &batch);

    /// Datagrams refused for a full lane by every queue of the process since it started, for
    /// monitoring; safe from any thread.
    [[nodiscard]] static qint64 droppedCount(Lane lane);

    /// Moves up to max datagrams of lane, oldest first, to the end of out; returns how many.
    qsizetype take(Lane lane, QList<QNetworkDatagram> &out, qsizetype max);
    [[nodiscard]] bool isEmpty(Lane lane) const;
    /// The consumer is done: true when both lanes are empty, and then the next push wakes it;
    /// false when datagrams came meanwhile and it has to go on.
    [[nodiscard]] bool finishDraining();

private:
    struct Store
    {
        std::deque<QNetworkDatagram> datagrams;
        qsizetype bytes = 0;
        Limits limits;
    };

    mutable QMutex m_mutex;
    Store m_peer;
    Store m_fixture;
    bool m_consumerAwake = false;
};
