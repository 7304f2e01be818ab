// Field robustness seen from outside: tezhost (the only controller) feeds four simulated
// fixtures from the stand-in's 60 fps source on a test network, while a third host injects
// presence packets: a flood of fresh fixture ids, or a thousand fixtures that announce
// themselves and never answer, at addresses nobody owns or at one that is reachable; or host
// presence packets as other controllers send them: fresh peer ids, random contents, one id
// replayed. Each row starts a fresh tezhost and ends it with SIGTERM. Root only (test networks).
// Prints a table; passes or fails on nothing. Arguments, if any, choose the rows whose label
// contains one of them ("peer", "silent").
//
// The real fixtures' frame rates come from the simulator's per-second records (full seconds
// inside the window only); "lost" is the worst fixture's shortfall from 60 frames a second over
// the window, exact to a frame at the window's edges. Resident memory is tezhost's VmRSS, read
// every 20 ms. Status requests to the silent fixtures are counted by an nftables counter at the
// output hook of the controller's host, since datagrams to an address nobody owns never reach
// the wire: they wait there for an address resolution that never comes. Those the controller
// could not even hand to its socket (its buffer full of such waiting datagrams) are counted from
// the write failures its log reports. The backend thread's CPU time (the thread that frames and
// dispatches every received packet and runs the election) comes from /proc; the peer table's
// size and the role from tezhost's peer records.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <e2e/e2eprocess.h>
#include <support/residentmemory.h>

#include "simpackets.h"

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;
using TestSupport::residentMiB;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFixtures = 4;
constexpr int kFrameRate = 60;
constexpr int kBaselineMs = 5000;
constexpr int kFloodPerSecond = 100000;
constexpr int kFloodMs = 10000;
constexpr int kTerminateAfterMs = 5000;
constexpr int kRandomMs = 5000;
constexpr int kSilentCount = 1000;
// Longer than the 10 s after which the controller drops a fixture that sent no status, so the
// silent ones are dropped and made anew (by their next presence) inside the window.
constexpr int kSilentMs = 15000;
constexpr int kPeerFloodMs = 30000;
constexpr int kStartTimeoutMs = 60000;
constexpr quint16 kPresencePort = 7000;
const char *const kGroup = "239.84.69.90";
const QString kInjectorAddress = u"198.18.0.3"_s;
const quint32 kInjector = QHostAddress(kInjectorAddress).toIPv4Address();
// Inside the hosts' /16, owned by no host: the controller has to resolve them and never can.
const quint32 kUnownedBase = QHostAddress(u"198.18.200.0"_s).toIPv4Address();

// Runs the event loop (so the children's lines are read) until done() holds, checked every
// 20 ms together with tick(), or until timeoutMs have passed; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs,
               const std::function<void()> &tick = {})
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick();
        if (done())
            loop.quit();
    });
    check.start(20);
    // Precise: a coarse timer may end a 10 s window half a second early.
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

void runFor(int ms, const std::function<void()> &tick = {})
{
    waitUntil([] { return false; }, ms, tick);
}

// Presence packets from a host of their own, multicast to the group as fixtures send theirs,
// paced by a thread of their own so that the event loop's pauses do not bunch them.
class Injector
{
public:
    using Packet = std::function<QByteArray(qint64 n)>;

    Injector(TestNetwork &network, const QString &host)
    {
        // The socket stays in the host's namespace; the thread may send from anywhere.
        const TestNetwork::Scope scope(network, host);
        if (scope.isActive())
            m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    ~Injector()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Injector(const Injector &) = delete;
    Injector &operator=(const Injector &) = delete;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }

    // Sends packet(0), packet(1), ... at perSecond for ms milliseconds, or until stop(), from
    // kThreads threads: each multicast datagram crosses the bridge to every host in the sending
    // thread, and one thread manages about 60,000 a second, fewer on a busy machine.
    void start(int perSecond, int ms, Packet packet)
    {
        stop();
        m_stop = false;
        m_sent = 0;
        m_begin = Clock::now();
        for (int t = 0; t < kThreads; ++t)
            m_threads.emplace_back(
                    [this, t, perSecond, ms, packet] { run(t, perSecond, ms, packet); });
    }
    void stop()
    {
        m_stop = true;
        for (std::thread &thread : m_threads)
            thread.join();
        if (!m_threads.empty())
            m_seconds = std::chrono::duration<double>(Clock::now() - m_begin).count();
        m_threads.clear();
    }
    [[nodiscard]] double sentPerSecond() const { return m_seconds > 0 ? m_sent / m_seconds : 0; }

private:
    static constexpr int kThreads = 8;

    // Thread t sends the packets t, t + kThreads, ... as they fall due.
    void run(int t, int perSecond, int ms, const Packet &packet)
    {
        sockaddr_in group {};
        group.sin_family = AF_INET;
        group.sin_port = htons(kPresencePort);
        ::inet_pton(AF_INET, kGroup, &group.sin_addr);
        const Clock::time_point end = m_begin + std::chrono::milliseconds(ms);
        qint64 n = t;
        for (Clock::time_point now = m_begin; !m_stop && now < end; now = Clock::now()) {
            const qint64 due = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_begin)
                                       .count()
                    * perSecond / 1000000000;
            for (; n < due; n += kThreads) {
                const QByteArray bytes = packet(n);
                if (::sendto(m_fd, bytes.constData(), size_t(bytes.size()), 0,
                             reinterpret_cast<const sockaddr *>(&group), sizeof(group))
                    == bytes.size())
                    ++m_sent;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_fd = -1;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop { false };
    std::atomic<qint64> m_sent { 0 };
    Clock::time_point m_begin;
    double m_seconds = 0;
};

QByteArray presence(quint64 id, quint32 address)
{
    SimFixture fixture;
    fixture.id = id;
    fixture.address = QHostAddress(address);
    return SimPackets::presencePacket(fixture);
}

// A host presence datagram as another controller sends it: the 8-byte header and 304 payload
// bytes, the id and the interface's IPv4 address (most significant byte first as a number, in
// little-endian order) and the host name from byte 48.
QByteArray hostPresence(quint64 id, quint32 address, QByteArrayView name)
{
    QByteArray payload(304, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    qToLittleEndian<quint32>(address, payload.data() + 16);
    const QByteArrayView field = name.first(std::min<qsizetype>(name.size(), 255)); // and a zero
    std::copy(field.begin(), field.end(), payload.begin() + 48);
    return SimPackets::header('H') + payload;
}

// CPU time in clock ticks of the process's thread whose name starts with the prefix, -1 if there
// is none. The thread's name is the first 15 bytes of its object name.
qint64 threadTicks(qint64 pid, const QByteArray &prefix)
{
    const QString tasks = u"/proc/%1/task/"_s.arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile comm(tasks + thread + u"/comm"_s);
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix))
            continue;
        QFile stat(tasks + thread + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // After the name in parentheses: the state is field 3, user and system time 14 and 15.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
    }
    return -1;
}

bool nft(TestNetwork &network, const QString &host, const QString &commands,
         QByteArray *output = nullptr)
{
    const std::unique_ptr<QProcess> process = network.start(host, u"nft"_s, { commands });
    if (!process || !process->waitForFinished(10000)
        || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        return false;
    if (output)
        *output = process->readAllStandardOutput();
    return true;
}

// Datagrams the controller's host has sent to the silent fixtures' addresses so far, -1 if
// the counter cannot be read.
qint64 silentRequests(TestNetwork &network)
{
    QByteArray listing;
    if (!nft(network, u"ctl"_s, u"list counter ip flood silent"_s, &listing))
        return -1;
    static const QRegularExpression packets(u"packets (\\d+)"_s);
    const QRegularExpressionMatch match = packets.match(QString::fromUtf8(listing));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Fixture datagrams the controller's network thread failed to write, from its log: the first
// failure of a second is logged alone, the rest of that second as one line with their count.
qint64 failedWrites(const QByteArray &log)
{
    static const QRegularExpression failure(
            u"writeDatagram error! QAbstractSocket::[^\\n]*?"
            "(?:\\((\\d+) times in the last \\d+ ms\\))?$"_s,
            QRegularExpression::MultilineOption);
    qint64 count = 0;
    for (const QRegularExpressionMatch &match : failure.globalMatch(QString::fromUtf8(log)))
        count += match.hasCaptured(1) ? match.captured(1).toLongLong() : 1;
    return count;
}

struct Row
{
    QString injected;
    double fpsSlowest = -1; // the slowest fixture's mean over the window
    double fpsWorstSecond = -1;
    qint64 lost = -1;
    double rssMiB = -1; // before the injection
    double growthMiB = -1; // most during the window minus rssMiB
    double requestsPerSecond = -1;
    double failedPerSecond = -1;
    double backendPercent = -1; // of one core, over the window
    int peersMost = -1; // the largest peer table tezhost reported during the window
    QString role; // tezhost's election state at the window's end
    double exitMs = -1;
    int exitCode = -1;
    QString error;
};

// The real fixtures' rates over the simulator's records [from, to).
void addFrameFigures(Row &row, const QList<QJsonObject> &seconds, qsizetype from, qsizetype to)
{
    if (to <= from)
        return;
    row.fpsWorstSecond = std::numeric_limits<double>::max();
    for (qsizetype s = from; s < to; ++s) {
        row.fpsWorstSecond =
                std::min(row.fpsWorstSecond, seconds.at(s).value(u"fps_min").toDouble());
    }
    row.fpsSlowest = std::numeric_limits<double>::max();
    row.lost = 0;
    for (int i = 0; i < kFixtures; ++i) {
        qint64 frames = 0;
        for (qsizetype s = from; s < to; ++s)
            frames += E2e::perFixture(seconds.at(s), i, u"frames"_s);
        row.fpsSlowest = std::min(row.fpsSlowest, double(frames) / double(to - from));
        row.lost = std::max(row.lost, kFrameRate * (to - from) - frames);
    }
}

// One row: a fresh controller, fed and settled; then the injection of injectMs (none when
// perSecond is 0), the figures taken over its first windowMs; then SIGTERM, while an injection
// longer than the window goes on.
Row measure(TestNetwork &network, E2e::JsonProcess &simulator, Injector &injector,
            const QString &injected, int perSecond, int injectMs, int windowMs,
            const Injector::Packet &packet)
{
    Row row;
    row.injected = injected;
    auto host = E2e::startHost(network, u"ctl"_s, { u"--primary"_s, E2e::staticA().name });
    const auto fed = [&] {
        const QList<QJsonObject> fixtures = host->records(u"fixtures"_s);
        const QList<QJsonObject> seconds = simulator.records(u"second"_s);
        return !host->records(u"stream"_s).isEmpty() && !fixtures.isEmpty()
                && fixtures.constLast().value(u"count").toInt() == kFixtures && !seconds.isEmpty()
                && seconds.constLast().value(u"fps_min").toDouble() > 0;
    };
    if (!waitUntil(fed, kStartTimeoutMs)) {
        row.error = u"the fixtures were not fed: "_s
                + QString::fromUtf8(host->errorTail()).simplified().right(200);
        return row;
    }
    runFor(2000); // the warm-up's last frames and the first full seconds
    const qint64 pid = host->process().processId();
    row.rssMiB = residentMiB(pid);

    const qint64 requestsBefore = silentRequests(network);
    const qint64 backendBefore = threadTicks(pid, "BackendThread");
    const qsizetype peerRecordsBefore = host->records(u"peer"_s).size();
    QElapsedTimer window;
    window.start();
    if (perSecond > 0)
        injector.start(perSecond, injectMs, packet);
    const qsizetype from = simulator.records(u"second"_s).size() + 1;
    double most = row.rssMiB;
    runFor(windowMs, [&] { most = std::max(most, residentMiB(pid)); });
    const qsizetype to = simulator.records(u"second"_s).size();
    const qint64 requestsAfter = silentRequests(network);
    const qint64 backendAfter = threadTicks(pid, "BackendThread");
    const double seconds = double(window.elapsed()) / 1000.0;
    if (backendBefore >= 0 && backendAfter >= 0) {
        const double ticks = double(backendAfter - backendBefore);
        row.backendPercent = 100.0 * ticks / double(::sysconf(_SC_CLK_TCK)) / seconds;
    }
    const QList<QJsonObject> peerRecords = host->records(u"peer"_s);
    if (!peerRecords.isEmpty()) {
        row.role = peerRecords.constLast().value(u"state").toString();
        row.peersMost = peerRecords.at(std::max<qsizetype>(0, peerRecordsBefore - 1))
                                .value(u"peers")
                                .toInt();
        for (qsizetype r = peerRecordsBefore; r < peerRecords.size(); ++r)
            row.peersMost = std::max(row.peersMost, peerRecords.at(r).value(u"peers").toInt());
    }

    QElapsedTimer ending;
    ending.start();
    host->process().terminate();
    const bool ended = host->process().waitForFinished(30000);
    row.exitMs = ended ? double(ending.nsecsElapsed()) / 1e6 : -1;
    row.exitCode = ended && host->process().exitStatus() == QProcess::NormalExit
            ? host->process().exitCode()
            : -1;
    injector.stop();
    host->drain();

    addFrameFigures(row, simulator.records(u"second"_s), from, to);
    if (perSecond > 0) {
        row.growthMiB = most - row.rssMiB;
        row.injected += u" (%1/s sent)"_s.arg(qRound(injector.sentPerSecond()));
        if (requestsBefore >= 0 && requestsAfter >= 0)
            row.requestsPerSecond = double(requestsAfter - requestsBefore) / seconds;
        row.failedPerSecond = double(failedWrites(host->errors())) / seconds;
    }
    return row;
}

QString cell(double value, int width, int precision = 1)
{
    return value < 0 ? QString(width, u' ').replace(width - 1, 1, u'-')
                     : u"%1"_s.arg(value, width, 'f', precision);
}

void print(const Row &row)
{
    if (!row.error.isEmpty()) {
        std::printf("%-66s failed: %s\n", qPrintable(row.injected), qPrintable(row.error));
    } else {
        std::printf("%-66s %s %s %s %s %s %s %s %s %s %-10s %s %s\n", qPrintable(row.injected),
                    qPrintable(cell(row.fpsSlowest, 7)), qPrintable(cell(row.fpsWorstSecond, 7)),
                    qPrintable(cell(double(row.lost), 5, 0)), qPrintable(cell(row.rssMiB, 7)),
                    qPrintable(cell(row.growthMiB, 7)),
                    qPrintable(cell(row.requestsPerSecond, 9, 0)),
                    qPrintable(cell(row.failedPerSecond, 8, 0)),
                    qPrintable(cell(row.backendPercent, 8)), qPrintable(cell(row.peersMost, 5, 0)),
                    qPrintable(row.role.isEmpty() ? u"-"_s : row.role),
                    qPrintable(cell(row.exitMs, 7, 0)),
                    qPrintable(cell(double(row.exitCode), 4, 0)));
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString reason = TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        std::printf("bench_flood: skipped: %s\n", qPrintable(reason));
        return 0;
    }
    TestNetwork network;
    if (!network.build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/16"_s, u"02:00:00:00:00:10"_s },
                         { u"fix"_s, u"eth0"_s, u"198.18.0.2/16"_s, {} },
                         { u"inj"_s, u"eth0"_s, kInjectorAddress + u"/16"_s, {} } })) {
        std::fprintf(stderr, "bench_flood: %s\n", qPrintable(network.errorString()));
        return 1;
    }
    E2e::SourcesFile sources;
    if (!sources.isValid() || !sources.write({ E2e::staticA() })) {
        std::fprintf(stderr, "bench_flood: cannot write the sources file\n");
        return 1;
    }
    if (!nft(network, u"ctl"_s,
             u"add table ip flood; add counter ip flood silent; "
             "add chain ip flood out { type filter hook output priority 0; policy accept; }; "
             "add rule ip flood out ip daddr { %1, 198.18.200.0/22 } udp dport 7001 "
             "counter name silent"_s.arg(kInjectorAddress))) {
        std::fprintf(stderr, "bench_flood: cannot set up the nftables counter\n");
        return 1;
    }
    Injector injector(network, u"inj"_s);
    if (!injector.isValid()) {
        std::fprintf(stderr, "bench_flood: cannot make the injecting socket\n");
        return 1;
    }
    auto simulator = E2e::startSimulator(
        network, u"fix"_s, { u"--address"_s, u"198.18.1.1"_s, u"--grid"_s, u"2x2"_s });
    const auto stopSimulator = qScopeGuard([&simulator] {
        simulator->command("quit");
        simulator->process().waitForFinished(10000);
    });

    std::printf("tezhost with %d simulated fixtures of 54 x 36 on a 1920 x 1080 source at %d fps;\n"
                "injected from another host on the same network. fps: the slowest real fixture's\n"
                "mean and the worst second of any; lost: the worst fixture's shortfall from %d a\n"
                "second (+-1 at the edges); RSS before the injection and its growth to the most\n"
                "seen during it; requests/s: datagrams the controller sent to the silent ones;\n"
                "failed/s: fixture datagrams its log counts as not written (a full socket);\n"
                "backend%%: the backend thread's CPU time over the window, in %% of one core;\n"
                "peers: the largest peer table tezhost reported; role: its election state at the\n"
                "window's end; exit: SIGTERM to the end of tezhost (ms) and its exit code.\n"
                "Targets: floods: growth < 100 MiB, worst second >= 57 fps, exit <= 2000 ms;\n"
                "silent: 60 fps, none lost; peer floods: 60 fps, the peer table within its bound,\n"
                "role Master.\n\n",
                kFixtures, kFrameRate, kFrameRate);
    std::printf("%-66s %7s %7s %5s %7s %7s %9s %8s %8s %5s %-10s %7s %4s\n", "injected", "fps",
                "worst", "lost", "RSS MiB", "growth", "request/s", "failed/s", "backend%", "peers",
                "role", "exit ms", "code");

    const QStringList chosen = app.arguments().mid(1);
    const auto wanted = [&chosen](const QString &label) {
        return chosen.isEmpty()
                || std::any_of(chosen.begin(), chosen.end(), [&](const QString &word) {
                       return label.contains(word, Qt::CaseInsensitive);
                   });
    };
    const auto row = [&](const QString &label, int perSecond, int injectMs, int windowMs,
                         const Injector::Packet &packet) {
        if (wanted(label)) {
            print(measure(network, *simulator, injector, label, perSecond, injectMs, windowMs,
                          packet));
        }
    };

    // The same kSilentCount ids every second, as fixtures repeat their presence.
    const auto unowned = [](qint64 n) {
        const quint32 index = quint32(n % kSilentCount);
        return presence(0x5113000000000000 + index, kUnownedBase + index);
    };
    const auto reachable = [](qint64 n) {
        return presence(0x5113000000000000 + quint64(n % kSilentCount), kInjector);
    };
    // Fresh ids: one counter over both floods, far from the simulator's ids.
    std::atomic<quint64> nextFreshId { 0xf100000000000000 };
    const auto fresh = [&nextFreshId](qint64) {
        return presence(nextFreshId++, kInjector);
    };

    row(u"nothing, %1 s"_s.arg(kBaselineMs / 1000), 0, 0, kBaselineMs, {});
    row(u"fresh ids, %1 presence/s, %2 s"_s.arg(kFloodPerSecond).arg(kFloodMs / 1000),
        kFloodPerSecond, kFloodMs, kFloodMs, fresh);
    row(u"the same, SIGTERM after %1 s of it"_s.arg(kTerminateAfterMs / 1000), kFloodPerSecond,
        kFloodMs, kTerminateAfterMs, fresh);
    // Datagrams of random bytes and lengths up to what one frame carries, each the same in
    // every run: what a faulty or hostile sender might throw at the group.
    const auto random = [](qint64 n) {
        QRandomGenerator generator { quint32(n) };
        QByteArray bytes(int(generator.bounded(1, 1473)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        return bytes;
    };
    row(u"random datagrams, %1/s, %2 s"_s.arg(kFloodPerSecond).arg(kRandomMs / 1000),
        kFloodPerSecond, kRandomMs, kRandomMs, random);
    row(u"%1 silent at unowned addresses, %2 s"_s.arg(kSilentCount).arg(kSilentMs / 1000),
        kSilentCount, kSilentMs, kSilentMs, unowned);
    row(u"%1 silent at one reachable address, %2 s"_s.arg(kSilentCount).arg(kSilentMs / 1000),
        kSilentCount, kSilentMs, kSilentMs, reachable);

    // Host presence packets, as other controllers announce themselves. Fresh ids above the
    // controller's own (a lower priority), from one counter; below it, counting down, so that
    // every one outranks the ones before; random contents, the id included; one id over and over.
    std::atomic<quint64> nextPeerId { 0xf200000000000000 };
    const auto freshPeer = [&nextPeerId](qint64) {
        return hostPresence(nextPeerId++, kInjector, "flood");
    };
    std::atomic<quint64> nextLowerPeerId { 0x00000000ffffffff };
    const auto lowerPeer = [&nextLowerPeerId](qint64) {
        return hostPresence(nextLowerPeerId--, kInjector, "flood");
    };
    const auto randomPeer = [](qint64 n) {
        QRandomGenerator generator { quint32(n) };
        QByteArray payload(304, Qt::Uninitialized);
        for (char &byte : payload)
            byte = char(generator.bounded(256));
        return SimPackets::header('H') + payload;
    };
    const auto replayedPeer = [](qint64) {
        return hostPresence(0xf300000000000001, kInjector, "replayed");
    };
    for (const int perSecond : { 5000, 20000 }) {
        row(u"fresh peer ids, %1 host presence/s, %2 s"_s.arg(perSecond).arg(kPeerFloodMs / 1000),
            perSecond, kPeerFloodMs, kPeerFloodMs, freshPeer);
    }
    row(u"fresh lower peer ids, 20000 host presence/s, %1 s"_s.arg(kPeerFloodMs / 1000), 20000,
        kPeerFloodMs, kPeerFloodMs, lowerPeer);
    row(u"random peer contents, 20000 host presence/s, %1 s"_s.arg(kPeerFloodMs / 1000), 20000,
        kPeerFloodMs, kPeerFloodMs, randomPeer);
    row(u"one peer id replayed, 20000 host presence/s, %1 s"_s.arg(kPeerFloodMs / 1000), 20000,
        kPeerFloodMs, kPeerFloodMs, replayedPeer);
    return 0;
}
