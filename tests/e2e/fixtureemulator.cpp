/*
 * Plays a set of fixtures over UDP from one background thread. The constructor opens and binds a
 * socket per fixture, and only when all of them succeed does it start the thread in run(). That
 * loop alternates between sending presence and draining readable sockets through receive(), which
 * answers status requests and stores pixel datagrams. The stored frames are shared with the
 * caller's thread and guarded by m_mutex, while the sequence numbers are touched by the background
 * thread alone once it runs.
 */
#include "fixtureemulator.h"

#include <QMutexLocker>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "simpackets.h"

using namespace Qt::StringLiterals;

namespace E2e {

namespace {

constexpr quint16 kDataPort = 7001;
constexpr quint16 kStatusPort = 7002;
constexpr quint16 kGroupPort = 7000;
constexpr auto kGroup = "239.84.69.90";
constexpr auto kPresenceInterval = std::chrono::milliseconds(500);
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
// Above the largest UDP payload IPv4 allows (65507 bytes), so no datagram is cut short.
constexpr int kMaxDatagram = 65536;

QString systemError(const char *what)
{
    return QString::fromLatin1(what) + u": "_s + QString::fromLocal8Bit(std::strerror(errno));
}

// Takes address and port in host byte order; callers holding a network-order address convert it
// with ntohl first.
sockaddr_in socketAddress(quint32 ipv4, quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4);
    return address;
}

} // namespace

FixtureEmulator::FixtureEmulator(const QList<SimFixture> &fixtures, const QString &interfaceName)
    : m_fixtures(fixtures), m_frames(fixtures.size()), m_sequences(fixtures.size(), 0)
{
    m_interfaceIndex = ::if_nametoindex(interfaceName.toLocal8Bit().constData());
    if (m_interfaceIndex == 0) {
        m_error = u"no interface "_s + interfaceName;
        return;
    }
    for (const SimFixture &fixture : fixtures) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_error = systemError("socket()");
            return;
        }
        // Stored before bind(), so the destructor closes this socket even if a later step fails.
        m_sockets.push_back(fd);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes,
                     sizeof(kReceiveBufferBytes));
        ip_mreqn multicast {};
        multicast.imr_ifindex = int(m_interfaceIndex);
        ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &multicast, sizeof(multicast));
        const sockaddr_in address = socketAddress(fixture.address.toIPv4Address(), kDataPort);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            m_error = systemError("bind()") + u" on "_s + fixture.address.toString();
            return;
        }
    }
    m_thread = std::thread([this] { run(); });
}

FixtureEmulator::~FixtureEmulator()
{
    // The thread must have ended before the sockets are closed, since it polls them until it sees
    // the flag.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : m_sockets)
        ::close(fd);
}

qsizetype FixtureEmulator::frameCount(int index) const
{
    const QMutexLocker locker(&m_mutex);
    return m_frames.at(index).size();
}

QList<FixtureEmulator::Frame> FixtureEmulator::frames(int index, qsizetype from) const
{
    const QMutexLocker locker(&m_mutex);
    const QList<Frame> &all = m_frames.at(index);
    // With 5 frames stored, from 3 gives the last two and from 5 or more gives an empty list.
    return from >= all.size() ? QList<Frame>() : all.sliced(from);
}

void FixtureEmulator::run()
{
    std::vector<pollfd> waiting;
    for (const int fd : m_sockets)
        waiting.push_back({ fd, POLLIN, 0 });
    Clock::time_point nextPresence = Clock::now();
    while (!m_stop) {
        if (Clock::now() >= nextPresence) {
            sendPresence();
            // Counted from the due time, not from now, so small delays do not add up.
            nextPresence += kPresenceInterval;
        }
        // The 10 ms limit lets an idle loop still notice m_stop and the next presence time.
        if (::poll(waiting.data(), waiting.size(), 10) <= 0)
            continue;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            if (waiting[i].revents & POLLIN)
                receive(int(i));
        }
    }
}

void FixtureEmulator::receive(int index)
{
    static thread_local std::vector<char> buffer(kMaxDatagram);
    const int fd = m_sockets[std::size_t(index)];
    // Empties the socket's queue; MSG_DONTWAIT makes recvfrom() fail instead of blocking when
    // nothing is left.
    for (;;) {
        sockaddr_in from {};
        socklen_t fromLength = sizeof(from);
        const ssize_t size = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (size < 0)
            return;
        // Taken before parsing and locking, so neither delays the recorded arrival time.
        const Clock::time_point at = Clock::now();
        const auto packet = SimPackets::parseData(QByteArrayView(buffer.data(), size));
        if (!packet)
            continue;
        if (packet->statusRequest) {
            // Incremented before use: the first answer carries 1, and after 65535 comes 0.
            const QByteArray status = SimPackets::statusPacket(
                    m_fixtures.at(index), ++m_sequences[std::size_t(index)]);
            // Only the requester's address is used; its source port is ignored.
            const sockaddr_in to = socketAddress(ntohl(from.sin_addr.s_addr), kStatusPort);
            ::sendto(fd, status.constData(), std::size_t(status.size()), 0,
                     reinterpret_cast<const sockaddr *>(&to), sizeof(to));
            continue;
        }
        const QMutexLocker locker(&m_mutex);
        m_frames[index].append({ at, packet->pixels.toByteArray() });
    }
}

void FixtureEmulator::sendPresence()
{
    in_addr group {};
    ::inet_pton(AF_INET, kGroup, &group);
    const sockaddr_in to = socketAddress(ntohl(group.s_addr), kGroupPort);
    // Each packet leaves through its fixture's own socket, so its source address is that
    // fixture's.
    for (qsizetype i = 0; i < m_fixtures.size(); ++i) {
        const QByteArray presence = SimPackets::presencePacket(m_fixtures.at(i));
        ::sendto(m_sockets[std::size_t(i)], presence.constData(), std::size_t(presence.size()),
                 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }
}

} // namespace E2e
