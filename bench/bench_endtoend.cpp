// The whole library end to end: from a frame's receipt from the video runtime to the last
// datagram of that frame written, for 10, 100, 300 and 340 fixtures of 54 x 36 on a 1920 x 1080
// source at 60 fps (340 is about what one gigabit link carries at 60 fps), upright and turned
// 37 degrees, and upright while the application drags all of them as one group: a placement
// command to every fixture 60 times a second (one per pointer move, as the main window sent
// them before it paced a gesture's commands, "drag@60") and twice a second (as it paces them
// now, "drag@2"); all with no output control set; and at 340 fixtures also under a blackout and
// under a global test pattern (the output column), which send as many datagrams without
// sampling the frame. Root only (test networks). Prints a table; passes or fails on nothing.
//
// Each configuration runs in a child process of its own (a fresh library in the controller's
// namespace), with the fixture simulator in another namespace counting what arrives. The pool
// threads write each fixture's datagram as soon as its window is ready, so when the stream has
// handed a frame back to its input every datagram of it is written: the child measures there,
// without touching the library, and blocks on its event loop otherwise. The library's CPU is
// counted per thread (from the scheduler's own counts), by role; the harness's main thread is
// the library's backend thread and does nothing else while it measures.
//
// The floor column: after the measurement, with the library stopped, one thread writes the
// same row's datagrams (same sizes, same destinations, same network) with plain blocking sendto
// in a loop, the fastest one writer can go (its CPU time per round); the ratio is median / floor.
//
// Before that table, two more (each alone with "takeover [counts]" or "floor [counts]"):
// takeovers at 340 and 1,000 fixtures, with the status socket's buffer as granted and as the
// system's default (the drops at the controller's sockets, the time from mastership to the last
// fixture's first pixels); and the CPU per frame of the library and of the whole application
// (tezctl, window offscreen) against the floor at 100 and 340 fixtures, over veth and with the
// simulator's interface dropping the pixel datagrams at ingress, as a network card takes them.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/datagramsender.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/receivequeue.h>
#include <libtez/network/udpnetworker.h>
#include <libtez/output/fixturepool.h>
#include <libtez/peers/peercontroller.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/tezinstance.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include <e2e/e2eprocess.h>
#include <support/residentmemory.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::residentMiB;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeasureSeconds = 6;
constexpr qint64 kFrameInterval100ns = 10000000 / 60;
const QString kSource = u"VENDREL-TEST.local (Static A)"_s;
const QString kApplication = QStringLiteral(TEZCTL_PATH);

// Nanoseconds each thread of this process has run, by thread id, with the thread's name.
struct ThreadTime
{
    QString name;
    qint64 ns = 0;
};

QHash<QString, ThreadTime> threadTimes()
{
    QHash<QString, ThreadTime> times;
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        QFile schedstat(tasks.filePath(tid + u"/schedstat"_s));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        times.insert(tid, { QString::fromUtf8(comm.readAll().trimmed()),
                            schedstat.readAll().split(' ').first().toLongLong() });
    }
    return times;
}

// The library's thread roles, by the names its threads carry (QThread's object names, cut to
// 15 characters by the system); the main thread is the backend.
enum Role { Capture, Pool, Network, Backend, Other, RoleCount };

Role roleOf(const QString &tid, const QString &name)
{
    if (tid == QString::number(::getpid()))
        return Backend;
    if (name.startsWith(u"VideoInput"))
        return Capture;
    if (name.startsWith(u"Thread (pooled)"))
        return Pool;
    if (name.startsWith(u"NetworkThread"))
        return Network;
    return Other;
}

// CPU milliseconds per role between two samples.
std::array<double, RoleCount> cpuByRole(const QHash<QString, ThreadTime> &from,
                                        const QHash<QString, ThreadTime> &to)
{
    std::array<double, RoleCount> ms {};
    for (auto it = to.cbegin(); it != to.cend(); ++it) {
        const qint64 before = from.value(it.key()).ns;
        ms[roleOf(it.key(), it->name)] += double(it->ns - before) / 1e6;
    }
    return ms;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

// Runs the event loop (blocking, no polling) until done() holds, checked every 20 ms, or until
// timeoutMs have passed; returns done().
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

class Commands : public Publisher<Command>
{
public:
    void choosePrimary(const QString &source)
    {
        Message<Command::VideoInput> message;
        message.header.action = Action::Apply;
        message.payload.primarySource = source;
        publish(message);
    }
    // What the window sends for one fixture of a dragged group: its new placement, highlighted.
    void place(TezFixtureId id, QPoint position)
    {
        Message<Command::Fixture> message;
        message.header.action = Action::Apply;
        message.payload.fixtureId = qint64(id);
        message.payload.highlighted = true;
        message.payload.appSettings.position = position;
        publish(message);
    }
    // The output controls of a row: "none", "blackout" or "test" (the id pattern, the costliest
    // to paint).
    void setOutput(const QString &output)
    {
        Message<Command::Output> message;
        message.header.action = Action::Apply;
        message.payload.setBlackout = output == u"blackout";
        message.payload.blackout = true;
        message.payload.setTest = output == u"test";
        message.payload.test = u"id"_s;
        if (message.payload.setBlackout || message.payload.setTest)
            publish(message);
    }
};

void printRecord(const QJsonObject &record)
{
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

double threadCpuMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Milliseconds of CPU one thread takes to write one datagram of bytes to each of count fixtures
// (the simulator's addresses from 198.18.1.1 on) with plain blocking sendto: the median of 60
// rounds. CPU time, as the library's threads are counted, so that the ratio holds on a machine
// busy with other work.
double sendtoFloorMs(int count, qsizetype bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    const int buffer = 8 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    std::vector<sockaddr_in> destinations(static_cast<std::size_t>(count));
    const quint32 first = QHostAddress(u"198.18.1.1"_s).toIPv4Address();
    for (int i = 0; i < count; ++i) {
        destinations[std::size_t(i)].sin_family = AF_INET;
        destinations[std::size_t(i)].sin_port = htons(7001);
        destinations[std::size_t(i)].sin_addr.s_addr = htonl(first + quint32(i));
    }
    // A data packet's header, with no pixels the simulator could check: it counts, not more.
    std::vector<char> datagram(static_cast<std::size_t>(bytes), 0);
    std::memcpy(datagram.data(), "TEZD1\0\0\0", 8);
    std::vector<double> rounds;
    for (int round = 0; round < 60; ++round) {
        const double start = threadCpuMs();
        for (const sockaddr_in &destination : destinations) {
            (void)::sendto(fd, datagram.data(), datagram.size(), 0,
                           reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
        }
        rounds.push_back(threadCpuMs() - start);
        QThread::msleep(16);
    }
    ::close(fd);
    return percentile(rounds, 0.5);
}

// The library as the application's backend makes it, in this thread, on eth0 with the source
// chosen, not yet started.
TezInstance *makeLibrary(Commands &commands)
{
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    auto *backend = new NdiBackend;
    auto *instance = new TezInstance(nullptr, backend);
    instance->network()->setMulticastInterfaceName(u"eth0"_s);
    commands.choosePrimary(kSource);
    return instance;
}

// One configuration, in the controller's namespace: the library as the application's backend
// starts it, in this thread; then the figures of kMeasureSeconds as one JSON line.
int runChild(int fixtures, const QString &output, int dragRate)
{
    Commands commands;
    TezInstance *instance = makeLibrary(commands); // deleted below
    NetworkThreadInterface *network = instance->network();
    instance->startNormalOperation();

    VideoInput *input = instance->streamController()->findChild<VideoInput *>();
    Q_ASSERT(input);
    std::vector<TezFixtureId> ids;
    QObject::connect(instance->fixturePool(), &FixturePool::fixtureAdded, instance,
                     [&ids](TezFixtureId id) { ids.push_back(id); });
    // The group drag: every fixture a little further at each command, back and forth.
    QTimer drag;
    int step = 0;
    QObject::connect(&drag, &QTimer::timeout, instance, [&] {
        const int offset = std::abs(30 - step++ % 60);
        for (std::size_t i = 0; i < ids.size(); ++i)
            commands.place(ids[i], QPoint(int(i % 20) * 96 + offset, int(i / 20) * 72 + 14));
    });

    // After the stream's own connection, in the input's thread: the stream has converted and
    // written the frame by now. Only frames that wrote pixel data count.
    QMutex mutex;
    std::vector<double> latenciesMs;
    std::atomic<qint64> frames = 0;
    std::atomic<qint64> dropped = 0;
    std::atomic<bool> measuring = false;
    qint64 lastTimestamp = 0; // input thread only
    qint64 lastSent = 0; // input thread only
    QObject probe;
    QObject::connect(
        input, &VideoInput::gotVideoFrame, &probe,
        [&](const VideoFrame &frame) {
            const Clock::time_point written = Clock::now();
            const qint64 sent = DatagramSender::sentCount();
            const bool wrote = sent > lastSent;
            lastSent = sent;
            if (!wrote || !measuring.load(std::memory_order_relaxed))
                return;
            {
                const QMutexLocker locker(&mutex);
                latenciesMs.push_back(
                    std::chrono::duration<double, std::milli>(written - frame.receivedAt).count());
            }
            if (lastTimestamp != 0) {
                const qint64 gap = (frame.timestamp - lastTimestamp + kFrameInterval100ns / 2)
                    / kFrameInterval100ns;
                dropped.fetch_add(std::max<qint64>(0, gap - 1), std::memory_order_relaxed);
            }
            lastTimestamp = frame.timestamp;
            frames.fetch_add(1, std::memory_order_relaxed);
        },
        Qt::DirectConnection);

    // Wait for the election, the warm-up and every fixture, then a second more for quiet.
    if (!waitUntil(
            [&] {
                return instance->streamController()->state() == StreamController::Running
                    && instance->fixturePool()->fixtureCount() == fixtures;
            },
            60000)) {
        std::fprintf(stderr, "bench_endtoend: %d of %d fixtures after 60 s\n",
                     instance->fixturePool()->fixtureCount(), fixtures);
        return 1;
    }
    commands.setOutput(output);
    waitUntil([] { return false; }, 1000);

    printRecord({ { u"type"_s, u"measuring"_s } });
    const QHash<QString, ThreadTime> cpuStart = threadTimes();
    const qint64 droppedAtStart = DatagramSender::droppedCount();
    QElapsedTimer elapsed;
    elapsed.start();
    measuring = true;
    if (dragRate > 0)
        drag.start(1000 / dragRate);
    waitUntil([] { return false; }, kMeasureSeconds * 1000);
    drag.stop();
    measuring = false;
    const std::array<double, RoleCount> cpu = cpuByRole(cpuStart, threadTimes());
    printRecord({ { u"type"_s, u"measured"_s } });
    const double seconds = elapsed.elapsed() / 1000.0;
    const qint64 measuredFrames = frames.load();
    std::vector<double> latencies;
    {
        const QMutexLocker locker(&mutex);
        latencies = latenciesMs;
    }
    const auto perFrame = [measuredFrames](double ms) {
        return measuredFrames ? ms / double(measuredFrames) : 0.0;
    };
    const double library = cpu[Capture] + cpu[Pool] + cpu[Network] + cpu[Backend];

    // The floor, with the library no longer writing (its transport stopped).
    instance->requestStop();
    waitUntil([network] { return !network->isRunning(); }, 5000);
    const double floorMs = sendtoFloorMs(fixtures, 8 + 38 + 54 * 36 * 3);

    printRecord({ { u"type"_s, u"result"_s },
                  { u"median_ms"_s, percentile(latencies, 0.5) },
                  { u"p99_ms"_s, percentile(latencies, 0.99) },
                  { u"floor_ms"_s, floorMs },
                  { u"frames"_s, measuredFrames },
                  { u"seconds"_s, seconds },
                  { u"dropped"_s, dropped.load() },
                  { u"send_dropped"_s, DatagramSender::droppedCount() - droppedAtStart },
                  { u"cpu_ms_per_frame"_s, perFrame(library) },
                  { u"cpu_capture"_s, perFrame(cpu[Capture]) },
                  { u"cpu_pool"_s, perFrame(cpu[Pool]) },
                  { u"cpu_network"_s, perFrame(cpu[Network]) },
                  { u"cpu_backend"_s, perFrame(cpu[Backend]) },
                  { u"cpu_other"_s, perFrame(cpu[Other]) },
                  { u"rss_mib"_s, residentMiB() } });
    delete instance;
    return 0;
}

// What the system dropped for want of room at the sockets of this process's namespace bound to
// port, as /proc counts it; -1 if no such socket.
qint64 socketDrops(quint16 port)
{
    QFile table(u"/proc/thread-self/net/udp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray suffix = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    qint64 drops = -1;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields.at(1).endsWith(suffix))
            drops = std::max<qint64>(drops, 0) + fields.last().toLongLong();
    }
    return drops;
}

// The status socket's receive buffer as the system reports it, set first to the system's
// default when asked (as where the larger buffer the transport asks for is not granted).
int statusBuffer(NetworkThreadInterface *network, bool toDefault)
{
    auto bytes = std::make_shared<std::atomic<int>>(-1);
    NetworkController *networker = network->transport();
    QMetaObject::invokeMethod(networker, [networker, toDefault, bytes] {
        for (QUdpSocket *socket : networker->findChildren<QUdpSocket *>()) {
            if (socket->localPort() != UdpNetworker::kStatusPort)
                continue;
            if (toDefault) {
                // The kernel doubles what it is asked for: half of a fresh socket's default.
                QUdpSocket plain;
                (void)plain.bind(QHostAddress::AnyIPv4, 0);
                socket->setSocketOption(
                        QAbstractSocket::ReceiveBufferSizeSocketOption,
                        plain.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt()
                                / 2);
            }
            *bytes = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
        }
    });
    waitUntil([bytes] { return bytes->load() >= 0; }, 5000);
    return bytes->load();
}

// A takeover, in the controller's namespace: the library starts as the application's backend
// does, learns every fixture as the backup of another master and takes over when that one
// ends; from then on every fixture known is watched for its first pixel datagram. One JSON
// line: the buffer, the drops at the controller's sockets since its start, the time from
// mastership to the last fixture's first pixels.
int runTakeover(int fixtures, bool defaultBuffer)
{
    Commands commands;
    TezInstance *instance = makeLibrary(commands); // deleted below
    NetworkThreadInterface *network = instance->network();
    FixturePool *pool = instance->fixturePool();
    std::vector<TezFixtureId> ids;
    QObject::connect(pool, &FixturePool::fixtureAdded, instance,
                     [&ids](TezFixtureId id) { ids.push_back(id); });

    // Mastership: the stream controller's start. The fixtures known then, and when each
    // first wrote pixels after it.
    Clock::time_point masterAt;
    std::vector<std::pair<TezFixtureId, qint64>> watched; // id, datagrams written before
    std::vector<double> firstPixelsMs;
    int known = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    QObject::connect(instance->streamController(), &StreamController::resetFixtureStatusData,
                     instance, [&] {
                         masterAt = Clock::now();
                         known = pool->knownCount();
                         for (const TezFixtureId id : ids) {
                             if (Fixture *fixture = pool->fixture(id))
                                 watched.emplace_back(id, fixture->datagramsWritten());
                         }
                         watch.start(1);
                     });
    double streamsMs = -1;
    QObject::connect(instance->streamController(), &StreamController::startingStreams, instance,
                     [&] {
                         streamsMs = std::chrono::duration<double, std::milli>(Clock::now()
                                                                               - masterAt)
                                             .count();
                     });
    QObject::connect(&watch, &QTimer::timeout, instance, [&] {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - masterAt)
                                  .count();
        for (auto it = watched.begin(); it != watched.end();) {
            Fixture *fixture = pool->fixture(it->first);
            if (fixture && fixture->datagramsWritten() > it->second) {
                firstPixelsMs.push_back(ms);
                it = watched.erase(it);
            } else {
                ++it;
            }
        }
        if (watched.empty() || ms > 5000)
            watch.stop();
    });

    // The default buffer is set once the sockets are bound for the interface, before the
    // election (two seconds after the start).
    instance->startNormalOperation();
    if (!waitUntil([network] { return network->networkState().joined; }, 10000)) {
        std::fprintf(stderr, "bench_endtoend: the transport did not join the group\n");
        return 1;
    }
    const int buffer = statusBuffer(network, defaultBuffer);
    // A backup of the running master that knows every fixture; then the master goes.
    if (!waitUntil(
                [&] {
                    return pool->fixtureCount() == fixtures
                            && instance->peerController()->state() == PeerController::HotBackup;
                },
                60000)) {
        std::fprintf(stderr, "bench_endtoend: %d of %d fixtures, peer state %d, after 60 s\n",
                     pool->fixtureCount(), fixtures, int(instance->peerController()->state()));
        return 1;
    }
    printRecord({ { u"type"_s, u"ready"_s } });
    if (!waitUntil([&] { return masterAt != Clock::time_point() && !watch.isActive(); }, 60000)) {
        std::fprintf(stderr, "bench_endtoend: no takeover within 60 s\n");
        return 1;
    }
    waitUntil([] { return false; }, 500);
    std::sort(firstPixelsMs.begin(), firstPixelsMs.end());
    if (known < fixtures)
        std::fprintf(stderr, "bench_endtoend: %d of %d fixtures known at mastership\n", known,
                     fixtures);
    printRecord({ { u"type"_s, u"takeover"_s },
                  { u"buffer"_s, buffer },
                  { u"buffer_after"_s, statusBuffer(network, false) },
                  { u"known"_s, known },
                  { u"watched"_s, qint64(firstPixelsMs.size() + watched.size()) },
                  { u"without_pixels"_s, qint64(watched.size()) },
                  { u"status_drops"_s, socketDrops(UdpNetworker::kStatusPort) },
                  { u"group_drops"_s, socketDrops(UdpNetworker::kGroupPort) },
                  { u"queue_drops"_s, ReceiveQueue::droppedCount(ReceiveQueue::Lane::Fixture) },
                  { u"streams_ms"_s, streamsMs },
                  { u"median_ms"_s, firstPixelsMs.empty() ? -1.0 : percentile(firstPixelsMs, 0.5) },
                  { u"last_ms"_s, firstPixelsMs.empty() ? -1.0 : firstPixelsMs.back() } });
    instance->requestStop();
    waitUntil([network] { return !network->isRunning(); }, 5000);
    delete instance;
    return 0;
}

// Takeover rows: fixtures of 54 x 36 answering at once, with the status socket's buffer as
// granted or the system's default.
void runTakeovers(TestSupport::TestNetwork &network, const QList<int> &counts)
{
    // The master to take over from: a lower MAC, so a lower peer id.
    if (!network.build({ { u"old"_s, u"eth0"_s, u"198.18.0.3/16"_s, u"02:00:00:00:00:01"_s } })) {
        std::fprintf(stderr, "bench_endtoend: %s\n", qPrintable(network.errorString()));
        return;
    }
    std::printf("Takeover: from mastership (the streams' warm-up) to every fixture's first pixel "
                "datagram\n%8s %8s %9s %8s %8s %8s %8s %10s %10s %8s %9s\n",
                "fixtures", "buffer", "bytes", "known", "status", "group", "queue",
                "streams ms", "median ms", "last ms", "no pixels");
    for (const int fixtures : counts) {
        for (const bool defaultBuffer : { false, true }) {
            auto simulator = E2e::startSimulator(
                network, u"fix"_s,
                { u"--address"_s, u"198.18.1.1"_s, u"--count"_s, QString::number(fixtures),
                  u"--size"_s, u"54x36"_s, u"--frame"_s, u"1920x1080"_s });
            const auto stopSimulator = qScopeGuard([&simulator] {
                simulator->command("quit");
                simulator->process().waitForFinished(10000);
            });
            const char *label = defaultBuffer ? "default" : "granted";
            if (!waitUntil([&] { return !simulator->records(u"start"_s).isEmpty(); }, 60000)) {
                std::printf("%8d %8s  failed: the simulator did not start\n", fixtures, label);
                continue;
            }
            auto master = E2e::startHost(network, u"old"_s, { u"--primary"_s, kSource });
            if (!waitUntil(
                        [&] {
                            const QList<QJsonObject> peers = master->records(u"peer"_s);
                            return !peers.isEmpty()
                                    && peers.constLast().value(u"state").toString() == u"Master";
                        },
                        60000)) {
                std::printf("%8d %8s  failed: the first master did not lead\n", fixtures, label);
                continue;
            }
            E2e::JsonProcess child(network.start(
                u"ctl"_s, QCoreApplication::applicationFilePath(),
                { u"--takeover"_s, QString::number(fixtures),
                  defaultBuffer ? u"default"_s : u"granted"_s }));
            if (!waitUntil([&] { return !child.records(u"ready"_s).isEmpty(); }, 90000)) {
                std::printf("%8d %8s  failed: %s\n", fixtures, label,
                            child.errorTail().simplified().right(300).constData());
                continue;
            }
            (void)E2e::stopHost(*master);
            if (!waitUntil([&] { return !child.records(u"takeover"_s).isEmpty(); }, 90000)) {
                std::printf("%8d %8s  failed: %s\n", fixtures, label,
                            child.errorTail().simplified().right(300).constData());
                continue;
            }
            const QJsonObject r = child.records(u"takeover"_s).constFirst();
            std::printf("%8d %8s %9lld %8lld %8lld %8lld %8lld %10.1f %10.1f %8.1f %9lld\n",
                        fixtures, label, qlonglong(r.value(u"buffer_after").toInteger()),
                        qlonglong(r.value(u"known").toInteger()),
                        qlonglong(r.value(u"status_drops").toInteger()),
                        qlonglong(r.value(u"group_drops").toInteger()),
                        qlonglong(r.value(u"queue_drops").toInteger()),
                        r.value(u"streams_ms").toDouble(), r.value(u"median_ms").toDouble(),
                        r.value(u"last_ms").toDouble(),
                        qlonglong(r.value(u"without_pixels").toInteger()));
            std::fflush(stdout);
            child.process().waitForFinished(20000);
        }
    }
    std::printf("(bytes: the status socket's receive buffer; status, group: datagrams the system "
                "dropped at the controller's sockets from its start on; queue: dropped on the "
                "way to the fixtures; streams: the warm-up's end, median, last: the fixtures' "
                "first pixels, after mastership; no pixels: fixtures known at mastership without "
                "pixels 5 s later)\n\n");
}

struct Row
{
    int fixtures = 0;
    int rotation = 0;
    QString output;
    int dragRate = 0;
    QJsonObject result;
    double fps = 0;
    double fpsMin = 0;
    QString error;
};

Row runConfiguration(TestSupport::TestNetwork &network, int fixtures, int rotation,
                     const QString &output, int dragRate)
{
    Row row { fixtures, rotation, output, dragRate, {}, 0, 0, {} };
    auto simulator = E2e::startSimulator(
        network, u"fix"_s,
        { u"--address"_s, u"198.18.1.1"_s, u"--count"_s, QString::number(fixtures), u"--size"_s,
          u"54x36"_s, u"--frame"_s, u"1920x1080"_s, u"--rotation"_s, QString::number(rotation) });
    auto child = std::make_unique<E2e::JsonProcess>(network.start(
        u"ctl"_s, QCoreApplication::applicationFilePath(),
        { u"--child"_s, QString::number(fixtures), output, QString::number(dragRate) }));
    // Ends the simulator in order whatever happens, so that its addresses go with it.
    const auto stopSimulator = qScopeGuard([&simulator] {
        simulator->command("quit");
        simulator->process().waitForFinished(10000);
    });

    if (!waitUntil([&] { return !child->records(u"measuring"_s).isEmpty(); }, 90000)) {
        row.error = QString::fromUtf8(child->errorTail() + simulator->errorTail()).simplified().right(300);
        return row;
    }
    const qsizetype from = simulator->records(u"second"_s).size() + 1; // first full second
    if (!waitUntil([&] { return !child->records(u"measured"_s).isEmpty(); }, 60000)) {
        row.error = u"no result"_s;
        return row;
    }
    const QList<QJsonObject> seconds = simulator->records(u"second"_s);
    if (!waitUntil([&] { return !child->records(u"result"_s).isEmpty(); }, 60000)) {
        row.error = u"no result"_s;
        return row;
    }
    row.result = child->records(u"result"_s).constFirst();
    double sum = 0;
    int count = 0;
    row.fpsMin = 1e9;
    for (qsizetype s = from; s < seconds.size(); ++s) {
        sum += seconds.at(s).value(u"fps").toDouble();
        row.fpsMin = std::min(row.fpsMin, seconds.at(s).value(u"fps_min").toDouble());
        ++count;
    }
    row.fps = count ? sum / count : 0;
    if (!count)
        row.fpsMin = 0;
    child->process().waitForFinished(20000);
    return row;
}

// The receiving side of the pixel datagrams: the simulator's sockets (over veth, the receiver's
// kernel work charged to the writer), or its interface dropping every IP fragment at ingress,
// as a network card takes the datagrams off the wire (the status requests, unfragmented, still
// reach it and are answered).
enum class Path { Veth, IngressDrop };

const char *pathName(Path path)
{
    return path == Path::Veth ? "veth" : "drop";
}

bool setIngressDrop(TestSupport::TestNetwork &network, bool drop)
{
    const QStringList commands = drop
            ? QStringList { u"add table netdev sink"_s,
                            u"add chain netdev sink in { type filter hook ingress device eth0 "
                            u"priority 0; }"_s,
                            u"add rule netdev sink in ip frag-off & 0x3fff != 0 drop"_s }
            : QStringList { u"delete table netdev sink"_s };
    for (const QString &command : commands) {
        auto nft = network.start(u"fix"_s, u"nft"_s, command.split(u' '));
        if (!nft || !nft->waitForFinished(10000) || nft->exitCode() != 0) {
            std::fprintf(stderr, "bench_endtoend: nft %s: %s\n", qPrintable(command),
                         nft ? nft->readAllStandardError().constData() : "not started");
            return false;
        }
    }
    return true;
}

// The whole application's CPU, by thread.
struct ApplicationFigures
{
    double msPerFrame = 0;
    double floorMs = 0;
    double fps = 0;
    QList<std::pair<QString, double>> threads; // ms per frame, largest first
    QString error;
};

// A thread's name without the address that Qt object names carry: "NdiInput (0x5a".
QString threadKind(const QString &tid, const QString &name, qint64 pid)
{
    if (tid == QString::number(pid))
        return u"gui"_s;
    if (name.startsWith(u"Thread (pooled)"))
        return u"pool"_s;
    const qsizetype open = name.indexOf(u" (");
    return open > 0 ? name.first(open) : name;
}

QHash<QString, ThreadTime> processThreadTimes(qint64 pid)
{
    QHash<QString, ThreadTime> times;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + u"/comm"_s));
        QFile schedstat(tasks.filePath(tid + u"/schedstat"_s));
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        times.insert(tid, { threadKind(tid, QString::fromUtf8(comm.readAll().trimmed()), pid),
                            schedstat.readAll().split(' ').first().toLongLong() });
    }
    return times;
}

constexpr int kApplicationSeconds = 10;

// tezctl with its window offscreen, the stand-in's Static A as its source and eth0 as its
// interface, driving the simulator's fixtures; its CPU over kApplicationSeconds per frame of
// the source, then the floor of the same datagrams in its namespace once it has ended.
ApplicationFigures runApplication(TestSupport::TestNetwork &network, int fixtures, int rotation)
{
    ApplicationFigures figures;
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QDir(config).mkpath(u"Brelo Systems"_s);
    QFile settings(config + u"/Brelo Systems/vendrel.conf"_s);
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        figures.error = u"cannot write the settings"_s;
        return figures;
    }
    settings.write("[General]\nethernetInterface=eth0\nprimarySource=" + kSource.toUtf8() + "\n");
    settings.close();

    auto simulator = E2e::startSimulator(
        network, u"fix"_s,
        { u"--address"_s, u"198.18.1.1"_s, u"--count"_s, QString::number(fixtures), u"--size"_s,
          u"54x36"_s, u"--frame"_s, u"1920x1080"_s, u"--rotation"_s, QString::number(rotation) });
    const auto stopSimulator = qScopeGuard([&simulator] {
        simulator->command("quit");
        simulator->process().waitForFinished(10000);
    });
    std::unique_ptr<QProcess> application = network.start(u"ctl"_s, kApplication, {});
    if (!application || !application->waitForStarted(30000)) {
        figures.error = u"tezctl did not start"_s;
        return figures;
    }
    QByteArray log;
    QObject::connect(application.get(), &QProcess::readyReadStandardError, application.get(),
                     [&] { log += application->readAllStandardError(); });
    const auto stopApplication = qScopeGuard([&application] {
        if (application->state() != QProcess::NotRunning) {
            ::kill(pid_t(application->processId()), SIGTERM);
            if (!application->waitForFinished(20000))
                application->kill();
        }
    });
    if (!waitUntil([&] { return log.contains("MASTER"); }, 60000)) {
        figures.error = u"tezctl never became master: "_s
                + QString::fromUtf8(log.right(300)).simplified();
        return figures;
    }
    // Every fixture answered and fed, then quiet.
    waitUntil([] { return false; }, 4000);
    const qint64 pid = application->processId();
    const qsizetype from = simulator->records(u"second"_s).size();
    const QHash<QString, ThreadTime> start = processThreadTimes(pid);
    QElapsedTimer elapsed;
    elapsed.start();
    waitUntil([] { return false; }, kApplicationSeconds * 1000);
    const QHash<QString, ThreadTime> end = processThreadTimes(pid);
    const double frames = elapsed.elapsed() / 1000.0 * 60.0;

    QHash<QString, double> byKind;
    double total = 0;
    for (auto it = end.cbegin(); it != end.cend(); ++it) {
        const double ms = double(it->ns - start.value(it.key()).ns) / 1e6 / frames;
        byKind[it->name] += ms;
        total += ms;
    }
    figures.msPerFrame = total;
    for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
        figures.threads.append({ it.key(), it.value() });
    std::sort(figures.threads.begin(), figures.threads.end(),
              [](const auto &a, const auto &b) { return a.second > b.second; });
    const QList<QJsonObject> seconds = simulator->records(u"second"_s);
    double fps = 0;
    for (qsizetype s = from + 1; s < seconds.size(); ++s)
        fps += seconds.at(s).value(u"fps").toDouble();
    figures.fps = seconds.size() > from + 1 ? fps / double(seconds.size() - from - 1) : 0;

    ::kill(pid_t(pid), SIGTERM);
    application->waitForFinished(20000);
    const TestSupport::TestNetwork::Scope scope(network, u"ctl"_s);
    figures.floorMs = sendtoFloorMs(fixtures, 8 + 38 + 54 * 36 * 3);
    return figures;
}

// The floor rows: the library (as in the main table) and the whole application against one
// thread writing the same datagrams, on both paths.
void runFloors(TestSupport::TestNetwork &network, const QList<int> &counts)
{
    // A home of the application's own: its settings, logs and layout file.
    const QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + u"/state"_s).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FORCE_STDERR_LOGGING", "1");

    std::printf("Floor: CPU per frame against one thread writing the same datagrams with plain "
                "sendto (the floor), per path\npath veth: the simulator's sockets take every "
                "datagram; drop: the simulator's interface drops the pixel datagrams' fragments "
                "at ingress (status requests pass), as a network card takes them off the wire\n"
                "%8s %8s %12s %5s %10s %9s %6s %9s  %s\n",
                "fixtures", "rotation", "who", "path", "CPU ms/fr", "floor ms", "ratio",
                "fps (sim)", "CPU by thread, ms per frame");
    for (const Path path : { Path::Veth, Path::IngressDrop }) {
        if (path == Path::IngressDrop && !setIngressDrop(network, true))
            return;
        for (const int fixtures : counts) {
            for (const int rotation : { 0, 37 }) {
                const Row row = runConfiguration(network, fixtures, rotation, u"none"_s, 0);
                if (!row.error.isEmpty()) {
                    std::printf("%8d %8d %12s %5s  failed: %s\n", fixtures, rotation, "library",
                                pathName(path), qPrintable(row.error));
                    continue;
                }
                const QJsonObject &r = row.result;
                const double cpu = r.value(u"cpu_ms_per_frame").toDouble();
                const double floorMs = r.value(u"floor_ms").toDouble();
                std::printf("%8d %8d %12s %5s %10.3f %9.3f %6.2f %9.1f  capture %.3f pool %.3f "
                            "network %.3f backend %.3f runtime %.3f\n",
                            fixtures, rotation, "library", pathName(path), cpu, floorMs,
                            floorMs > 0 ? cpu / floorMs : 0.0, row.fps,
                            r.value(u"cpu_capture").toDouble(), r.value(u"cpu_pool").toDouble(),
                            r.value(u"cpu_network").toDouble(), r.value(u"cpu_backend").toDouble(),
                            r.value(u"cpu_other").toDouble());
                std::fflush(stdout);
            }
            const ApplicationFigures app = runApplication(network, fixtures, 37);
            if (!app.error.isEmpty()) {
                std::printf("%8d %8d %12s %5s  failed: %s\n", fixtures, 37, "application",
                            pathName(path), qPrintable(app.error));
                continue;
            }
            QStringList split;
            for (const auto &[kind, ms] : app.threads) {
                if (ms >= 0.01)
                    split.append(u"%1 %2"_s.arg(kind).arg(ms, 0, 'f', 3));
            }
            std::printf("%8d %8d %12s %5s %10.3f %9.3f %6.2f %9.1f  %s\n", fixtures, 37,
                        "application", pathName(path), app.msPerFrame, app.floorMs,
                        app.floorMs > 0 ? app.msPerFrame / app.floorMs : 0.0, app.fps,
                        qPrintable(split.join(u", "_s)));
            std::fflush(stdout);
        }
    }
    (void)setIngressDrop(network, false);
    std::printf("(library: its threads, the runtime's apart, per frame it wrote; application: "
                "every thread of tezctl over %d s per frame of the 60 fps source; fps (sim): what "
                "the simulator counted, 0 where the pixels are dropped before it)\n\n",
                kApplicationSeconds);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == u"--child")
        return runChild(arguments.at(2).toInt(), arguments.at(3), arguments.at(4).toInt());
    if (arguments.size() == 4 && arguments.at(1) == u"--takeover")
        return runTakeover(arguments.at(2).toInt(), arguments.at(3) == u"default");

    if (const QString reason = TestSupport::TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        std::printf("bench_endtoend: skipped: %s\n", qPrintable(reason));
        return 0;
    }
    TestSupport::TestNetwork network;
    if (!network.build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/16"_s, u"02:00:00:00:00:10"_s },
                         { u"fix"_s, u"eth0"_s, u"198.18.0.2/16"_s, {} } })) {
        std::fprintf(stderr, "bench_endtoend: %s\n", qPrintable(network.errorString()));
        return 1;
    }
    E2e::SourcesFile sources;
    if (!sources.isValid() || !sources.write({ E2e::staticA() })) {
        std::fprintf(stderr, "bench_endtoend: cannot write the sources file\n");
        return 1;
    }

    // "bench_endtoend takeover [counts]" or "floor [counts]": that table alone. Without
    // arguments both come first (takeovers at 340 and 1,000 fixtures, floors at 100 and 340).
    const struct
    {
        QLatin1StringView name;
        void (*run)(TestSupport::TestNetwork &, const QList<int> &);
        QList<int> counts;
    } sections[] = { { "takeover"_L1, runTakeovers, { 340, 1000 } },
                     { "floor"_L1, runFloors, { 100, 340 } } };
    for (const auto &section : sections) {
        if (arguments.size() > 1 && arguments.at(1) != section.name)
            continue;
        QList<int> counts;
        for (qsizetype i = 2; i < arguments.size(); ++i)
            counts.append(arguments.at(i).toInt());
        section.run(network, counts.isEmpty() ? section.counts : counts);
        if (arguments.size() > 1)
            return 0;
    }

    std::printf("End to end: frame receipt to the frame's last datagram written\n"
                "%d s per row, 54 x 36 fixtures on 1920 x 1080 at 60 fps, %d cores\n"
                "floor: one thread writing the row's datagrams with plain sendto, same network\n"
                "CPU: the library's threads by role, per frame (capture and stream, pool workers,\n"
                "network, backend); runtime: the video runtime's own threads, not counted\n\n",
                kMeasureSeconds, QThread::idealThreadCount());
    std::printf("%8s %8s %8s %9s %8s %8s %11s %9s %8s %7s %9s %8s %6s %7s %7s %8s %7s\n",
                "fixtures", "rotation", "output", "median ms", "p99 ms", "floor ms", "median/floor",
                "fps (sim)", "fps min", "dropped", "CPU ms/fr", "capture", "pool", "network",
                "backend", "runtime", "RSS MiB");
    // Counts on the command line choose rows: "bench_endtoend 100"; the output rows come with
    // the largest count.
    QList<int> counts { 10, 100, 300, 340 };
    if (arguments.size() > 1) {
        counts.clear();
        for (qsizetype i = 1; i < arguments.size(); ++i)
            counts.append(arguments.at(i).toInt());
    }
    // Per row: fixtures, rotation, output controls and commands per fixture and second (still,
    // turned, dragged).
    struct Configuration
    {
        int fixtures;
        int rotation;
        QString output;
        int dragRate;
    };
    const int largest = *std::max_element(counts.cbegin(), counts.cend());
    QList<Configuration> configurations;
    for (const int fixtures : std::as_const(counts)) {
        for (const auto &[rotation, dragRate] : { std::pair { 0, 0 }, std::pair { 37, 0 },
                                                  std::pair { 0, 60 }, std::pair { 0, 2 } })
            configurations.append({ fixtures, rotation, u"none"_s, dragRate });
    }
    for (const QString &output : { u"blackout"_s, u"test"_s }) {
        for (const int rotation : { 0, 37 })
            configurations.append({ largest, rotation, output, 0 });
    }
    for (const Configuration &c : std::as_const(configurations)) {
        const int fixtures = c.fixtures;
        const Row row = runConfiguration(network, fixtures, c.rotation, c.output, c.dragRate);
        const QByteArray label = c.dragRate > 0 ? "drag@" + QByteArray::number(c.dragRate)
                                                : QByteArray::number(c.rotation);
        if (!row.error.isEmpty()) {
            std::printf("%8d %8s %8s  failed: %s\n", fixtures, label.constData(),
                        qPrintable(c.output), qPrintable(row.error));
            continue;
        }
        const QJsonObject &r = row.result;
        const double median = r.value(u"median_ms").toDouble();
        const double floorMs = r.value(u"floor_ms").toDouble();
        std::printf("%8d %8s %8s %9.3f %8.3f %8.3f %11.2f %9.1f %8.1f %7lld %9.3f %8.3f "
                    "%6.3f %7.3f %7.3f %8.3f %7.1f\n",
                    fixtures, label.constData(), qPrintable(c.output), median,
                    r.value(u"p99_ms").toDouble(), floorMs,
                    floorMs > 0 ? median / floorMs : 0.0, row.fps, row.fpsMin,
                    qlonglong(r.value(u"dropped").toInteger()),
                    r.value(u"cpu_ms_per_frame").toDouble(), r.value(u"cpu_capture").toDouble(),
                    r.value(u"cpu_pool").toDouble(), r.value(u"cpu_network").toDouble(),
                    r.value(u"cpu_backend").toDouble(), r.value(u"cpu_other").toDouble(),
                    r.value(u"rss_mib").toDouble());
        if (const qint64 lost = r.value(u"send_dropped").toInteger())
            std::printf("         (%lld datagrams dropped for a full send buffer)\n", qlonglong(lost));
        std::fflush(stdout);
    }
    return 0;
}
