#pragma once

#include <libtez/network/networkthreadinterface.h>
#include <libtez/tez_export.h>

/// The network thread with the UDP transport: a NetworkThreadInterface that makes its
/// UdpNetworker when it is made, in the calling thread (and so in that thread's network
/// namespace). The composition root makes one and hands it to the parts that use the network.
class TEZ_EXPORT UdpNetworkThread : public NetworkThreadInterface
{
    Q_OBJECT

public:
    explicit UdpNetworkThread(QObject *parent = nullptr);
    /// Quits the event loop and gives the thread 300 ms to finish before terminating it.
    ~UdpNetworkThread() override;
};
