/*
 * Sends single IPv4 datagrams through non-blocking sockets and accounts for each outcome. A write
 * that is not taken whole is sorted by its error into dropped or failed, then passed to the
 * rate-limited warning. The counters are atomics shared by the senders of all threads: one set
 * keeps the running totals, the other is emptied by each warning. Relaxed ordering is enough
 * because no other data depends on them.
 */
#include "datagramsender.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtez/network/udpnetworker.h>

namespace {

// Asked for, the system grants what its limit allows (on Linux twice net.core.wmem_max).
constexpr int kSendBufferBytes = 8 * 1024 * 1024;
constexpr qint64 kWarningIntervalMs = 1000;

std::atomic<qint64> s_sent { 0 };
std::atomic<qint64> s_dropped { 0 };
std::atomic<qint64> s_failed { 0 };
// Counts since the last warning, and when the next may be written (monotonic milliseconds).
std::atomic<qint64> s_droppedUnreported { 0 };
std::atomic<qint64> s_failedUnreported { 0 };
// Starting at 0 makes the first loss due for a warning at once.
std::atomic<qint64> s_nextWarningMs { 0 };

// At most one warning a second for the whole process, with the counts since the last one.
void reportLoss(int error)
{
    const qint64 now = QDeadlineTimer::current().deadline();
    // Several threads may find the interval over, but the exchange succeeds for one, which writes
    // the warning; the others return and leave their counts to it or to a later one. With due 5000
    // and now 5200, the winner stores 6200, and calls before that stop at the first test.
    qint64 due = s_nextWarningMs.load(std::memory_order_relaxed);
    if (now < due
        || !s_nextWarningMs.compare_exchange_strong(due, now + kWarningIntervalMs,
                                                    std::memory_order_relaxed))
        return;
    // Reading and zeroing in one step means an increment from another thread lands in this warning
    // or a later one and is not lost between them.
    const qint64 dropped = s_droppedUnreported.exchange(0, std::memory_order_relaxed);
    const qint64 failed = s_failedUnreported.exchange(0, std::memory_order_relaxed);
    if (dropped > 0) {
        qCWarning(lcNetworkUdp) << "send buffer full:" << dropped
                                << "pixel datagrams dropped in the last second";
    }
    if (failed > 0) {
        qCWarning(lcNetworkUdp) << "writeDatagram error!" << failed
                                << "pixel datagrams not written in the last second, last:"
                                << std::strerror(error);
    }
}

// Returns a descriptor the caller must close, or -1 after logging the reason.
int openSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        qCWarning(lcNetworkUdp) << "cannot open a sending socket:" << std::strerror(errno);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is added to the flags already set, and it is what keeps send() from waiting on a
    // full buffer.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0
        || ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
        qCWarning(lcNetworkUdp) << "cannot make a sending socket non-blocking:"
                                << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // A refusal only warns, since the socket still works with the buffer it has.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof(kSendBufferBytes)) < 0)
        qCWarning(lcNetworkUdp) << "cannot enlarge a sending socket's buffer:" << std::strerror(errno);
    return fd;
}

} // namespace

DatagramSender::DatagramSender() : m_socket(openSocket()) { }

DatagramSender::~DatagramSender()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

DatagramSender &DatagramSender::forCurrentThread()
{
    // Opened by the thread's first call and destroyed at thread exit, so the reference must not
    // outlive the thread.
    thread_local DatagramSender sender;
    return sender;
}

DatagramSender::Result DatagramSender::send(const QHostAddress &address, quint16 port,
                                            QByteArrayView bytes)
{
    bool isIpv4 = false;
    // Also accepts an IPv4-mapped IPv6 address. The number comes in host byte order, hence htonl()
    // below.
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    // Remains EBADF if the constructor got no socket, so each IPv4 send then counts as failed.
    int error = EBADF;
    if (m_socket >= 0 && isIpv4) {
        sockaddr_in destination {};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(port);
        destination.sin_addr.s_addr = htonl(ipv4);
        const ssize_t written =
                ::sendto(m_socket, bytes.data(), std::size_t(bytes.size()), 0,
                         reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
        if (written == ssize_t(bytes.size())) {
            s_sent.fetch_add(1, std::memory_order_relaxed);
            return Result::Sent;
        }
        // A short write sets no errno, so EMSGSIZE stands for it.
        error = written < 0 ? errno : EMSGSIZE;
    } else if (!isIpv4) {
        error = EAFNOSUPPORT;
    }
    // ENOBUFS, a lack of buffer space in the system, counts as a drop like a full socket buffer;
    // other errors are failures.
    const bool full = error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
    (full ? s_dropped : s_failed).fetch_add(1, std::memory_order_relaxed);
    (full ? s_droppedUnreported : s_failedUnreported).fetch_add(1, std::memory_order_relaxed);
    reportLoss(error);
    return full ? Result::Dropped : Result::Failed;
}

qint64 DatagramSender::sentCount()
{
    return s_sent.load(std::memory_order_relaxed);
}

qint64 DatagramSender::droppedCount()
{
    return s_dropped.load(std::memory_order_relaxed);
}

qint64 DatagramSender::failedCount()
{
    return s_failed.load(std::memory_order_relaxed);
}
