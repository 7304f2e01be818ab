// Failover of the peer election with real controller processes, each in a network namespace of
// its own, watched on the wire by an observer host on the same bridge. Prints figures; passes or
// fails on nothing.
//
// Takeover: the master is killed (SIGKILL); the time from its last master health packet on the
// wire to the first one of the backup that takes over. The killed controller is started again
// and joins as the backup for the next round.
//
// Dual master: the backup is cut off the peer traffic until it has taken over, then the cut is
// lifted; the time from lifting it until the second master's last health packet on the wire.
//
// Takeover in a flood: the same takeover while a host of its own multicasts host presence packets
// of fresh ids (below the controllers' priority) at 20,000 a second.
//
// Packet handling in one controller (in this process, needing no test network): the time one
// controller takes per received packet of a few kinds, as the network thread object hands them
// over.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/peers/peercontroller.h>

#include <peers/peerprocess.h>
#include <support/testnetwork.h>

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;

namespace {

constexpr int kRounds = 25;
constexpr quint16 kPeerPort = 7000;
constexpr int kStartTimeoutMs = 20000;
constexpr int kEventTimeoutMs = 5000;
constexpr int kFloodPerSecond = 20000;
constexpr int kCostPackets = 200000;
const QString kProgram = QStringLiteral(TEZHOST_PATH);

struct Host
{
    QString name;
    QString id; // as the host prints it
};

const Host kA{ u"a"_s, u"2000000000a"_s };
const Host kB{ u"b"_s, u"2000000000b"_s };

// Master health packets as seen on the wire by a socket in the observer host: sender id and
// arrival on the monotonic clock the controllers print. Read by a thread of its own, so the
// timestamps do not wait for an event loop.
class HealthWatch
{
public:
    struct Seen
    {
        qint64 us = 0;
        quint64 id = 0;
    };

    HealthWatch(TestNetwork &network, const QString &host)
    {
        const TestNetwork::Scope scope(network, host);
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        timeval timeout{ 0, 100000 }; // wakes up to see the stop flag
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kPeerPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        ip_mreqn membership{};
        membership.imr_multiaddr.s_addr = htonl(QHostAddress(u"239.84.69.90"_s).toIPv4Address());
        membership.imr_ifindex = int(::if_nametoindex("eth0"));
        m_valid = scope.isActive()
                && ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0
                && ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                                sizeof(membership))
                        == 0;
        m_thread = std::thread([this] { receive(); });
    }
    ~HealthWatch()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

    [[nodiscard]] bool isValid() const { return m_valid; }

    [[nodiscard]] QList<Seen> seen() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_seen;
    }

    // The last packet from id at or after the given time, -1 if there is none.
    [[nodiscard]] qint64 last(quint64 id, qint64 after = 0) const
    {
        qint64 result = -1;
        for (const Seen &packet : seen()) {
            if (packet.id == id && packet.us >= after)
                result = packet.us;
        }
        return result;
    }
    [[nodiscard]] qint64 first(quint64 id, qint64 after) const
    {
        for (const Seen &packet : seen()) {
            if (packet.id == id && packet.us >= after)
                return packet.us;
        }
        return -1;
    }

private:
    void receive()
    {
        char buffer[2048];
        while (!m_stop) {
            const ssize_t size = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (size < 0)
                continue;
            const qint64 us = PeerProcess::now();
            TezPacket packet;
            if (!packet.parse(QByteArrayView(buffer, size))
                || packet.type() != TezPacket::PacketType::MasterHealth)
                continue;
            const quint64 id = qFromLittleEndian<quint64>(packet.payload().constData());
            const QMutexLocker locker(&m_mutex);
            m_seen.append({ us, id });
        }
    }

    int m_fd = -1;
    bool m_valid = false;
    std::atomic<bool> m_stop{ false };
    mutable QMutex m_mutex;
    QList<Seen> m_seen;
    std::thread m_thread;
};

// A received packet as the network thread object hands it to the controller: header and payload.
TezPacket received(char letter, const QByteArray &payload)
{
    QByteArray bytes("TEZ");
    bytes.append(letter).append('1').append(3, '\0').append(payload);
    return TezPacket(QNetworkDatagram(bytes));
}

QByteArray hostPresenceDatagram(quint64 id)
{
    return received('H', PeerController::hostPresencePayload(id, u"flood"_s, QHostAddress()))
            .toBytes();
}

// Host presence packets of fresh ids from a host of its own, multicast to the peers' group at a
// steady rate by a thread of its own, until destroyed.
class Flood
{
public:
    Flood(TestNetwork &network, const QString &host, int perSecond)
    {
        const TestNetwork::Scope scope(network, host);
        if (!scope.isActive())
            return;
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0)
            m_thread = std::thread([this, perSecond] { run(perSecond); });
    }
    ~Flood()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Flood(const Flood &) = delete;
    Flood &operator=(const Flood &) = delete;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    /// Once stopped.
    [[nodiscard]] double sentPerSecond() const
    {
        const double seconds = std::chrono::duration<double>(m_last - m_begin).count();
        return seconds > 0 ? double(m_sent) / seconds : 0;
    }

private:
    void run(int perSecond)
    {
        sockaddr_in group{};
        group.sin_family = AF_INET;
        group.sin_port = htons(kPeerPort);
        group.sin_addr.s_addr = htonl(QHostAddress(u"239.84.69.90"_s).toIPv4Address());
        m_begin = std::chrono::steady_clock::now();
        // Far above the controllers' ids, which come from their MAC addresses.
        quint64 next = 0xf400000000000000;
        qint64 made = 0;
        while (!m_stop) {
            m_last = std::chrono::steady_clock::now();
            const auto elapsed =
                    std::chrono::duration_cast<std::chrono::microseconds>(m_last - m_begin);
            for (const qint64 due = elapsed.count() * perSecond / 1000000; made < due; ++made) {
                const QByteArray bytes = hostPresenceDatagram(next++);
                if (::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0,
                             reinterpret_cast<const sockaddr *>(&group), sizeof(group))
                    == bytes.size())
                    ++m_sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{ false };
    std::atomic<qint64> m_sent{ 0 };
    std::chrono::steady_clock::time_point m_begin;
    std::chrono::steady_clock::time_point m_last;
    std::thread m_thread;
};

// Runs the event loop (so the controllers' lines are read) until done() or the time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Events processed for that long: lines that are on their way arrive.
void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

quint64 idOf(const Host &host)
{
    return host.id.toULongLong(nullptr, 16);
}

struct Figures
{
    QList<double> values; // ms

    void add(qint64 us) { values.append(us / 1000.0); }
    [[nodiscard]] double median() const
    {
        QList<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const qsizetype n = sorted.size();
        return n == 0 ? 0 : (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2);
    }
    [[nodiscard]] double maximum() const
    {
        return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    [[nodiscard]] QString text() const
    {
        return u"median %1 ms, max %2 ms"_s.arg(median(), 0, 'f', 1).arg(maximum(), 0, 'f', 1);
    }
};

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

int fail(const QString &why)
{
    out() << "bench_peers: " << why << Qt::endl;
    return 1;
}

struct Takeover
{
    Figures total; // last health of the old master -> first of the new, on the wire
    Figures detection; // last health of the old master -> the new master's state change
    Figures firstHealth; // the new master's state change -> its first health on the wire
};

// Kills the master kRounds times; the killed one is started again as the next backup. In a
// flood the master need not learn the restarted one (the flood's fresh ids take the new peers'
// share of each second), which the takeover does not need: then only the joiner's role and a
// peer timeout are waited for.
bool measureTakeover(TestNetwork &network, const HealthWatch &watch, Takeover &figures,
                     bool flooded = false)
{
    const Host hosts[2] = { kA, kB };
    std::unique_ptr<PeerProcess> controllers[2];
    controllers[0] = std::make_unique<PeerProcess>(network, kA.name, kProgram);
    if (!waitUntil([&] { return controllers[0]->has(u"state"_s, u"Master"_s); }, kStartTimeoutMs))
        return false;
    controllers[1] = std::make_unique<PeerProcess>(network, kB.name, kProgram);
    if (!waitUntil([&] { return controllers[1]->has(u"state"_s, u"HotBackup"_s); }, kStartTimeoutMs))
        return false;

    int master = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int backup = 1 - master;
        // A few health periods, so the kill falls at a random point between two packets.
        settle(100 + 37 * (round % 5));
        const qint64 killed = PeerProcess::now();
        controllers[master]->kill();
        PeerProcess &next = *controllers[backup];
        const quint64 nextId = idOf(hosts[backup]);
        if (!waitUntil([&] {
                return watch.first(nextId, killed) >= 0
                        && next.time(u"state"_s, u"Master"_s, killed) >= 0;
            },
                       kEventTimeoutMs))
            return false;
        const qint64 lastOld = watch.last(idOf(hosts[master]));
        const qint64 firstNew = watch.first(nextId, killed);
        const qint64 tookOver = next.time(u"state"_s, u"Master"_s, killed);
        figures.total.add(firstNew - lastOld);
        figures.detection.add(tookOver - lastOld);
        figures.firstHealth.add(firstNew - tookOver);

        const qint64 restarted = PeerProcess::now();
        controllers[master] = std::make_unique<PeerProcess>(network, hosts[master].name, kProgram);
        PeerProcess &joiner = *controllers[master];
        if (!waitUntil([&] {
                return joiner.has(u"state"_s, u"HotBackup"_s)
                        && (flooded || next.time(u"peers"_s, u"1"_s, restarted) >= 0);
            },
                       kStartTimeoutMs))
            return false;
        if (flooded)
            settle(PeerController::kPeerTimeoutMs);
        master = backup;
    }
    return true;
}

struct DualMaster
{
    Figures sending; // lift of the cut -> the second master's last health on the wire
    Figures role; // lift of the cut -> the second master leaving the role
    Figures heal; // run time of the command that lifts the cut
};

// Cuts the backup b off until it has taken over, then lifts the cut, kRounds times.
bool measureDualMaster(TestNetwork &network, const HealthWatch &watch, DualMaster &figures)
{
    PeerProcess a(network, kA.name, kProgram);
    if (!waitUntil([&] { return a.has(u"state"_s, u"Master"_s); }, kStartTimeoutMs))
        return false;
    PeerProcess b(network, kB.name, kProgram);
    if (!waitUntil([&] { return b.has(u"state"_s, u"HotBackup"_s); }, kStartTimeoutMs))
        return false;

    for (int round = 0; round < kRounds; ++round) {
        const qint64 cut = PeerProcess::now();
        if (!partitionPeerTraffic(network, kB.name))
            return false;
        // b takes over; a forgets b after the peer timeout.
        if (!waitUntil([&] {
                return b.time(u"state"_s, u"Master"_s, cut) >= 0
                        && a.time(u"peers"_s, u"0"_s, cut) >= 0;
            },
                       kEventTimeoutMs))
            return false;
        settle(50 + 23 * (round % 5));

        const qint64 lifting = PeerProcess::now();
        if (!healPeerTraffic(network, kB.name))
            return false;
        const qint64 lifted = PeerProcess::now();
        if (!waitUntil([&] {
                return b.time(u"state"_s, u"HotBackup"_s, lifting) >= 0
                        && a.time(u"peers"_s, u"1"_s, lifting) >= 0
                        && b.time(u"peers"_s, u"1"_s, lifting) >= 0;
            },
                       kEventTimeoutMs))
            return false;
        settle(20); // the watch has seen every packet b sent before it stopped
        const qint64 lastB = watch.last(idOf(kB), lifting);
        figures.sending.add(lastB < 0 ? 0 : lastB - lifting);
        figures.role.add(b.time(u"state"_s, u"ColdBackup"_s, lifting) - lifting);
        figures.heal.add(lifted - lifting);
    }
    return a.lastState() == u"Master" && a.isRunning() && b.isRunning();
}

// Nanoseconds per packet for one controller handling the packets in turn, repeated to
// kCostPackets in all.
double nanosecondsPerPacket(const std::function<void(const TezPacket &)> &handle,
                            const std::vector<TezPacket> &packets)
{
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < kCostPackets; ++n)
        handle(packets[size_t(n) % packets.size()]);
    return double(clock.nsecsElapsed()) / kCostPackets;
}

void measurePacketCosts()
{
    // As tezhost and the application run: no debug lines; the bounds' warning is expected.
    QLoggingCategory::setFilterRules(u"*.debug=false\nlibtez.peer*.warning=false\n"
                                     "libtez.peer*.info=false"_s);
    // No transport: what the controllers send goes nowhere.
    NetworkThreadInterface network(nullptr);
    PeerController master(&network);
    master.participate();
    master.startingAnnouncementAndOperation();
    const TezPeerId own = master.ownId();
    const auto presence = [&](const TezPacket &packet) { master.parseHostPresencePacket(packet); };

    const TezPeerId known = own + 1;
    const std::vector<TezPacket> knownPackets{ received(
            'H', PeerController::hostPresencePayload(known, u"known"_s, QHostAddress())) };
    master.parseHostPresencePacket(knownPackets.front());
    const double refresh = nanosecondsPerPacket(presence, knownPackets);

    // Fresh ids: the first few of each second join, the rest are ignored.
    std::vector<TezPacket> freshPackets;
    for (quint64 i = 0; i < 50000; ++i) {
        freshPackets.push_back(received('H', PeerController::hostPresencePayload(
                                                     own + 1000 + i, u"flood"_s, QHostAddress())));
    }
    const double fresh = nanosecondsPerPacket(presence, freshPackets);

    PeerController backup(&network);
    QByteArray health(PeerController::kMasterHealthSize, '\0');
    qToLittleEndian<quint64>(backup.ownId() - 1, health.data());
    const std::vector<TezPacket> healthPackets{ received('M', health) };
    backup.parseMasterHealthPacket(healthPackets.front());
    backup.participate();
    backup.startingAnnouncementAndOperation();
    const auto fromMaster = [&](const TezPacket &packet) { backup.parseMasterHealthPacket(packet); };
    const double healthCost = nanosecondsPerPacket(fromMaster, healthPackets);

    out() << "packet handling in one controller, " << kCostPackets << " packets each:" << Qt::endl
          << "  host presence of a known peer: " << QString::number(refresh, 'f', 0) << " ns"
          << Qt::endl
          << "  host presence of fresh ids (" << master.maximumNewPeersPerSecond()
          << " a second join, the rest ignored): " << QString::number(fresh, 'f', 0) << " ns"
          << Qt::endl
          << "  master health from the master, at a hot backup: "
          << QString::number(healthCost, 'f', 0) << " ns" << Qt::endl
          << "  peers known to the master afterwards: " << master.peers().size() << ", role "
          << (master.state() == PeerController::Master ? "Master" : "not Master") << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    measurePacketCosts();

    if (const QString reason = TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        out() << "bench_peers: skipped: " << reason << Qt::endl;
        return 0;
    }
    TestNetwork network;
    if (!network.build({ { kA.name, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:0a"_s, u"lan0"_s },
                         { kB.name, u"eth0"_s, u"198.18.0.2/24"_s, u"02:00:00:00:00:0b"_s, u"lan0"_s },
                         { u"o"_s, u"eth0"_s, u"198.18.0.9/24"_s, {}, u"lan0"_s } }))
        return fail(u"cannot build the test network: "_s + network.errorString());
    const HealthWatch watch(network, u"o"_s);
    if (!watch.isValid())
        return fail(u"cannot listen to the peer group in the observer host"_s);

    Takeover takeover;
    if (!measureTakeover(network, watch, takeover))
        return fail(u"takeover: a controller did not reach the expected state in time"_s);
    out() << "takeover after the master is killed, " << kRounds << " rounds:" << Qt::endl
          << "  last health of the old master -> first of the new (wire): "
          << takeover.total.text() << "  (target: median <= 203 ms, max <= 206 ms)" << Qt::endl
          << "    of which until the backup takes the role: " << takeover.detection.text()
          << Qt::endl
          << "    of which from taking the role to its first health: "
          << takeover.firstHealth.text() << Qt::endl;

    DualMaster dual;
    if (!measureDualMaster(network, watch, dual))
        return fail(u"dual master: a controller did not reach the expected state in time"_s);
    out() << "dual master after a partition heals, " << kRounds << " rounds:" << Qt::endl
          << "  lifting the cut -> the second master's last health (wire): " << dual.sending.text()
          << "  (target: <= 100 ms)" << Qt::endl
          << "  lifting the cut -> the second master leaves the role: " << dual.role.text()
          << Qt::endl
          << "  (the cut is lifted by an nft command that runs for " << dual.heal.text() << ')'
          << Qt::endl;

    Takeover flooded;
    {
        Flood flood(network, u"o"_s, kFloodPerSecond);
        if (!flood.isValid())
            return fail(u"cannot make the flooding socket in the observer host"_s);
        if (!measureTakeover(network, watch, flooded, true))
            return fail(u"takeover in a flood: a controller did not reach the expected state"_s);
        flood.stop();
        out() << "takeover after the master is killed, in a flood of "
              << qRound(flood.sentPerSecond()) << " host presence packets a second of fresh ids, "
              << kRounds << " rounds:" << Qt::endl
              << "  last health of the old master -> first of the new (wire): "
              << flooded.total.text() << "  (target: median <= 203 ms, max <= 206 ms)" << Qt::endl;
    }
    return 0;
}
