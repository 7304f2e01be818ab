#include "udpnetworkthread.h"

#include <QDeadlineTimer>

#include <libtez/network/udpnetworker.h>

namespace {

constexpr int kStopTimeoutMs = 300;

} // namespace

UdpNetworkThread *UdpNetworkThread::instance()
{
    static UdpNetworkThread thread;
    return &thread;
}

UdpNetworkThread::UdpNetworkThread() : NetworkThreadInterface(UdpNetworker::instance(), nullptr) { }

UdpNetworkThread::~UdpNetworkThread()
{
    quit();
    requestInterruption();
    if (!wait(QDeadlineTimer(kStopTimeoutMs, Qt::CoarseTimer))) {
        qCWarning(lcNetworkUdp) << "Network thread did not stop in time; terminating it";
        terminate();
        wait();
    }
}
