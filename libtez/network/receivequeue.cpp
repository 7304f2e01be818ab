/*
 * Sorts received datagrams into two bounded lanes under one mutex and tracks whether the consumer
 * is awake. push() asks for a wake-up only at the first addition after the consumer went idle. The
 * consumer then calls take() until both lanes are empty and ends with finishDraining(), which
 * alone rearms the wake-up.
 */
#include "receivequeue.h"

#include <QMutexLocker>

#include <atomic>

#include <libtez/network/tezpacket.h>

namespace {

// The lane of a datagram by its header's type letter alone (the consumer frames it fully).
std::optional<ReceiveQueue::Lane> laneOf(const QNetworkDatagram &datagram)
{
    switch (TezPacket::checkPacketType(datagram)) {
    case TezPacket::PacketType::HostPresence:
    case TezPacket::PacketType::MasterHealth:
        return ReceiveQueue::Lane::Peer;
    case TezPacket::PacketType::Presence:
    case TezPacket::PacketType::Status:
        return ReceiveQueue::Lane::Fixture;
    case TezPacket::PacketType::Data:
    case TezPacket::PacketType::Invalid:
        break;
    }
    return std::nullopt;
}

// Relaxed order is enough for these totals: they guard no other data.
std::atomic<qint64> s_droppedPeer { 0 };
std::atomic<qint64> s_droppedFixture { 0 };

} // namespace

ReceiveQueue::ReceiveQueue(Limits peerLimits, Limits fixtureLimits)
{
    m_peer.limits = peerLimits;
    m_fixture.limits = fixtureLimits;
}

ReceiveQueue::PushResult ReceiveQueue::push(QList<QNetworkDatagram> &batch)
{
    PushResult result;
    bool added = false;
    {
        const QMutexLocker locker(&m_mutex);
        for (QNetworkDatagram &datagram : batch) {
            const std::optional<Lane> lane = laneOf(datagram);
            if (!lane)
                continue;
            Store &store = *lane == Lane::Peer ? m_peer : m_fixture;
            // Read before the datagram is moved from. take() subtracts the same size, so bytes is
            // back at 0 when the lane is empty.
            const qsizetype size = datagram.data().size();
            // Either limit refuses. With 1048000 of the peer lane's default 1048576 bytes held,
            // 1000 more are refused but a later 500 still fit, so the loop goes on.
            if (qsizetype(store.datagrams.size()) >= store.limits.datagrams
                || store.bytes + size > store.limits.bytes) {
                ++(*lane == Lane::Peer ? result.droppedPeer : result.droppedFixture);
                continue;
            }
            store.bytes += size;
            store.datagrams.push_back(std::move(datagram));
            added = true;
            result.peerAdded = result.peerAdded || *lane == Lane::Peer;
        }
        result.held = qsizetype(m_peer.datagrams.size() + m_fixture.datagrams.size());
        if (result.droppedPeer > 0)
            s_droppedPeer.fetch_add(result.droppedPeer, std::memory_order_relaxed);
        if (result.droppedFixture > 0)
            s_droppedFixture.fetch_add(result.droppedFixture, std::memory_order_relaxed);
        // A batch that was dropped whole wakes nobody.
        if (added && !m_consumerAwake) {
            m_consumerAwake = true;
            result.wake = true;
        }
    }
    batch.clear();
    return result;
}

qsizetype ReceiveQueue::take(Lane lane, QList<QNetworkDatagram> &out, qsizetype max)
{
    const QMutexLocker locker(&m_mutex);
    Store &store = lane == Lane::Peer ? m_peer : m_fixture;
    const qsizetype count = qMin(max, qsizetype(store.datagrams.size()));
    for (qsizetype i = 0; i < count; ++i) {
        store.bytes -= store.datagrams.front().data().size();
        out.append(std::move(store.datagrams.front()));
        store.datagrams.pop_front();
    }
    return count;
}

bool ReceiveQueue::isEmpty(Lane lane) const
{
    const QMutexLocker locker(&m_mutex);
    return (lane == Lane::Peer ? m_peer : m_fixture).datagrams.empty();
}

bool ReceiveQueue::finishDraining()
{
    const QMutexLocker locker(&m_mutex);
    // Check and clear share one lock: a push comes either before and is seen here, or after and
    // gets wake set. Otherwise a datagram could slip in between and lie there unannounced.
    if (!m_peer.datagrams.empty() || !m_fixture.datagrams.empty())
        return false;
    m_consumerAwake = false;
    return true;
}

qint64 ReceiveQueue::droppedCount(Lane lane)
{
    return (lane == Lane::Peer ? s_droppedPeer : s_droppedFixture).load(std::memory_order_relaxed);
}
