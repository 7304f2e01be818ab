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
// in a loop, the fastest one writer can go; the ratio is median / floor.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <libtez/output/fixturepool.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/datagramsender.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/tezinstance.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include <e2e/e2eprocess.h>
#include <support/residentmemory.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::residentMiB;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeasureSeconds = 6;
constexpr qint64 kFrameInterval100ns = 10000000 / 60;
const QString kSource = u"VENDREL-TEST.local (Static A)"_s;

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

// Milliseconds one thread takes to write one datagram of bytes to each of count fixtures (the
// simulator's addresses from 198.18.1.1 on) with plain blocking sendto: the median of 60 rounds.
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
        const Clock::time_point start = Clock::now();
        for (const sockaddr_in &destination : destinations) {
            (void)::sendto(fd, datagram.data(), datagram.size(), 0,
                           reinterpret_cast<const sockaddr *>(&destination), sizeof(destination));
        }
        rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        QThread::msleep(16);
    }
    ::close(fd);
    return percentile(rounds, 0.5);
}

// One configuration, in the controller's namespace: the library as the application's backend
// starts it, in this thread; then the figures of kMeasureSeconds as one JSON line.
int runChild(int fixtures, const QString &output, int dragRate)
{
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    auto *backend = new NdiBackend;
    auto *instance = new TezInstance(nullptr, backend); // deleted below
    NetworkThreadInterface *network = UdpNetworkThread::instance();
    network->setMulticastInterfaceName(u"eth0"_s);
    Commands commands;
    commands.choosePrimary(kSource);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 5 && arguments.at(1) == u"--child")
        return runChild(arguments.at(2).toInt(), arguments.at(3), arguments.at(4).toInt());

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
