#pragma once

#include <QHash>
#include <QHostAddress>

/// The IPv4 addresses from which protocol packets arrived lately, so that the transport can
/// tell destinations known to be on the segment from those that may never answer (whose
/// datagrams can wait in the kernel for address resolution). Bounded: at most kCapacity
/// addresses are remembered, and an address is forgotten kMemoryMs after its last packet.
/// Not thread-safe; used by the network thread only.
class RecentSenders
{
public:
    static constexpr qsizetype kCapacity = 16384;
    /// As long as a fixture is kept without answers.
    static constexpr qint64 kMemoryMs = 10000;

    /// Notes a packet from address at nowMs (a monotonic clock in milliseconds).
    void note(const QHostAddress &address, qint64 nowMs);
    /// True when a packet came from address within the last kMemoryMs.
    [[nodiscard]] bool contains(const QHostAddress &address, qint64 nowMs) const;

private:
    void prune(qint64 nowMs);

    QHash<quint32, qint64> m_lastHeard; // IPv4 address -> last packet, ms
    qint64 m_lastPrune = 0;
};
