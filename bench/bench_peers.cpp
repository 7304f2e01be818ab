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

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <libtez/network/tezpacket.h>

#include <peers/peerprocess.h>
#include <support/testnetwork.h>

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;

namespace {

constexpr int kRounds = 25;
constexpr quint16 kPeerPort = 7000;
constexpr int kStartTimeoutMs = 20000;
constexpr int kEventTimeoutMs = 5000;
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

// Kills the master kRounds times; the killed one is started again as the next backup.
bool measureTakeover(TestNetwork &network, const HealthWatch &watch, Takeover &figures)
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
                        && next.time(u"peers"_s, u"1"_s, restarted) >= 0;
            },
                       kStartTimeoutMs))
            return false;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);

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
    return 0;
}
