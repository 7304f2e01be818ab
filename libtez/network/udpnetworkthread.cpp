#include "udpnetworkthread.h"

#include <QDeadlineTimer>

#include <libtez/network/udpnetworker.h>

namespace {

constexpr int kStopTimeoutMs = 300;

} // namespace

UdpNetworkThread::UdpNetworkThread(QObject *parent)
    // The networker is moved into the thread and deleted when the thread finishes.
    : NetworkThreadInterface(new UdpNetworker, parent)
{
}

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
