#pragma once

#include <libtez/network/networkthreadinterface.h>
#include <libtez/tez_export.h>

/// The process-wide network thread, bound to the process-wide UdpNetworker. Every component
/// of the library receives packets and sends datagrams through instance(). The object lives in
/// the thread that first calls instance() and until process exit.
class TEZ_EXPORT UdpNetworkThread : public NetworkThreadInterface
{
    Q_OBJECT

public:
    /// Made on first use; safe to call from several threads at once.
    static UdpNetworkThread *instance();

    /// Quits the event loop and gives the thread 300 ms to finish before terminating it.
    ~UdpNetworkThread() override;

private:
    UdpNetworkThread();
};
