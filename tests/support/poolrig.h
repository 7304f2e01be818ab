#pragma once

#include <QObject>

#include <memory>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixturepool.h>

/// A fixture pool wired to a network as the library's composition root wires it: the network's
/// presence and status packets reach the pool, and what its fixtures send leaves through the
/// network (its transmitFixtureDatagram, or the workers' own sockets while its thread runs).
/// Without a network of the caller's, one of its own with no transport, where nothing leaves
/// and the test hands packets in by the network's signals.
class PoolRig
{
public:
    /// The id the pool's fixtures send as.
    static constexpr TezPeerId kPeerId = 0x0a0b0c0d0e0f;

    explicit PoolRig(NetworkThreadInterface *network = nullptr)
        : m_ownNetwork(network ? nullptr : std::make_unique<NetworkThreadInterface>(nullptr))
        , m_network(network ? network : m_ownNetwork.get())
        , m_sender(m_network)
        , m_pool(std::make_unique<FixturePool>(&m_sender, kPeerId))
    {
        QObject::connect(m_network, &NetworkThreadInterface::gotPresencePacket, m_pool.get(),
                         &FixturePool::parsePresencePacket);
        QObject::connect(m_network, &NetworkThreadInterface::gotStatusPacket, m_pool.get(),
                         &FixturePool::parseStatusPacket);
    }

    [[nodiscard]] NetworkThreadInterface *network() const { return m_network; }
    [[nodiscard]] FrameSender *sender() { return &m_sender; }
    [[nodiscard]] FixturePool &pool() const { return *m_pool; }

private:
    std::unique_ptr<NetworkThreadInterface> m_ownNetwork;
    NetworkThreadInterface *m_network;
    UdpFrameSender m_sender;
    std::unique_ptr<FixturePool> m_pool; // last: goes before the sender it sends through
};
