/*
 * Collects the UDP datagrams that arrive on a port, in a thread of its own. The constructor
 * finishes the socket before it starts receiveLoop(); when creating, binding or joining fails, it
 * leaves the reason in m_error and starts no thread. The loop counts datagrams and bytes and, if
 * asked to keep the data, appends each datagram under m_mutex, the lock under which datagrams()
 * copies the list.
 */
#include "udpsink.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TestSupport {

namespace {

// A long kernel queue absorbs bursts while the receiving thread waits for its turn; datagrams
// dropped from a full one would look like loss on the network.
constexpr int kReceiveBufferBytes = 32 * 1024 * 1024;
// An IPv4 datagram carries at most 65507 bytes of UDP payload, so none is cut short.
constexpr int kMaxDatagram = 65536;

} // namespace

UdpSink::UdpSink(quint16 port, const QString &joinInterface, const QHostAddress &group,
                 bool keepData)
    : m_keepData(keepData)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = u"socket(): "_s + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
    // Beyond the system's maximum; allowed for root, which test networks need anyway.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof(kReceiveBufferBytes));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        m_error = u"bind(): "_s + QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    // An empty name joins no group. Otherwise the membership is tied to the named interface, not
    // to the one the routes would choose.
    if (!joinInterface.isEmpty()) {
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(group.toIPv4Address());
        request.imr_ifindex = static_cast<int>(::if_nametoindex(joinInterface.toLocal8Bit()));
        if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) != 0) {
            m_error = u"IP_ADD_MEMBERSHIP: "_s + QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return;
        }
    }
    m_fd = fd;
    m_thread = std::thread([this] { receiveLoop(); });
}

UdpSink::~UdpSink()
{
    // The loop sees the flag after at most one poll timeout of 20 ms when idle. The descriptor is
    // closed after the join because the loop uses it until then.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<UdpSink::Datagram> UdpSink::datagrams() const
{
    const QMutexLocker locker(&m_mutex);
    return m_datagrams;
}

void UdpSink::receiveLoop()
{
    std::vector<char> buffer(kMaxDatagram);
    // The kernel writes cmsghdr structures here, and a plain char array would not guarantee their
    // alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    while (!m_stop) {
        pollfd waiting{ m_fd, POLLIN, 0 };
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        iovec vector{ buffer.data(), buffer.size() };
        // Built afresh for each datagram, as recvmsg() overwrites the name and control lengths
        // with what it filled in.
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // poll() can announce a datagram that the kernel then discards, for instance for a bad
        // checksum; a blocking read would hang here and miss m_stop.
        const ssize_t size = ::recvmsg(m_fd, &message, MSG_DONTWAIT);
        if (size < 0)
            continue;
        m_bytes += size;
        if (m_keepData) {
            Datagram datagram;
            datagram.data = QByteArray(buffer.data(), size);
            datagram.sender = QHostAddress(ntohl(from.sin_addr.s_addr));
            datagram.senderPort = ntohs(from.sin_port);
            for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
                 header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
                    // Copied out because CMSG_DATA() need not be aligned for the structure.
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(header), sizeof(info));
                    datagram.destination = QHostAddress(ntohl(info.ipi_addr.s_addr));
                }
            }
            const QMutexLocker locker(&m_mutex);
            m_datagrams.append(std::move(datagram));
        }
        // Comes last, so a datagram is counted once its bytes are added and its data, if kept, is
        // stored.
        ++m_count;
    }
}

} // namespace TestSupport
