// The whole library end to end: from a frame's receipt from the video runtime to the last
// datagram of that frame written by the transport, for 10, 100 and 300 fixtures of 54 x 36 on
// a 1920 x 1080 source at 60 fps, upright and turned 37 degrees. Root only (test networks).
// Prints a table; passes or fails on nothing. "handover" is the time until the stream has
// handed the frame's last datagram to the network thread; the rest is the transport's.
//
// Each configuration runs in a child process of its own (a fresh library in the controller's
// namespace), with the fixture simulator in another namespace counting what arrives. The
// child measures without touching the library: after the stream has handled a frame, a marker
// is queued to the network thread behind that frame's datagrams, so when the marker runs there
// the transport has written them all.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <libtez/fixtures/fixturepool.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/streams/tezinstance.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include <e2e/e2eprocess.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeasureSeconds = 6;
constexpr qint64 kFrameInterval100ns = 10000000 / 60;
const QString kSource = u"VENDREL-TEST.local (Static A)"_s;

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Resident set size in MiB, from /proc.
double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

/// Lives in the network thread; each marker it runs closes one frame.
class WriteProbe : public QObject
{
public:
    /// handedOver: when the stream had handed the frame's last datagram to the network thread.
    void frameWritten(Clock::time_point receivedAt, Clock::time_point handedOver)
    {
        const Clock::time_point now = Clock::now();
        const QMutexLocker locker(&m_mutex);
        m_latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - receivedAt).count());
        m_handOverMs.push_back(
            std::chrono::duration<double, std::milli>(handedOver - receivedAt).count());
    }
    /// The latencies (receipt to written) and hand-over times so far, and forgets them.
    std::pair<std::vector<double>, std::vector<double>> take()
    {
        const QMutexLocker locker(&m_mutex);
        return { std::exchange(m_latenciesMs, {}), std::exchange(m_handOverMs, {}) };
    }

private:
    QMutex m_mutex;
    std::vector<double> m_latenciesMs;
    std::vector<double> m_handOverMs;
};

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
};

void printRecord(const QJsonObject &record)
{
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// One configuration, in the controller's namespace: the library as the application's backend
// starts it, in this thread; then the figures of kMeasureSeconds as one JSON line.
int runChild(int fixtures)
{
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    auto *backend = new NdiBackend;
    auto *instance = new TezInstance(nullptr, backend); // deleted below
    NetworkThreadInterface *network = UdpNetworkThread::instance();
    network->setMulticastInterfaceName(u"eth0"_s);
    Commands commands;
    commands.choosePrimary(kSource);
    instance->startNormalOperation();

    WriteProbe probe; // used in the network thread until requestStop() has ended it
    probe.moveToThread(network);
    VideoInput *input = instance->streamController()->findChild<VideoInput *>();
    Q_ASSERT(input);

    // The stream handles a frame in the input's thread and then returns to the input, whose
    // next connection (this one) queues the marker behind the frame's datagrams.
    std::atomic<int> pixelDatagrams = 0;
    QObject::connect(
        network, &NetworkThreadInterface::transmitFixtureDatagram, &probe,
        [&pixelDatagrams, input] {
            if (QThread::currentThread() == input)
                pixelDatagrams.fetch_add(1, std::memory_order_relaxed);
        },
        Qt::DirectConnection);
    std::atomic<qint64> frames = 0;
    std::atomic<qint64> dropped = 0;
    qint64 lastTimestamp = 0; // input thread only
    QObject::connect(
        input, &VideoInput::gotVideoFrame, &probe,
        [&](const VideoFrame &frame) {
            if (pixelDatagrams.exchange(0, std::memory_order_relaxed) == 0)
                return;
            const Clock::time_point receivedAt = frame.receivedAt;
            const Clock::time_point handedOver = Clock::now();
            QMetaObject::invokeMethod(&probe, [&probe, receivedAt, handedOver] {
                probe.frameWritten(receivedAt, handedOver);
            });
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
    QElapsedTimer waiting;
    waiting.start();
    while (!(instance->streamController()->state() == StreamController::Running
             && instance->fixturePool()->fixtureCount() == fixtures)) {
        if (waiting.elapsed() > 30000) {
            std::fprintf(stderr, "bench_endtoend: %d of %d fixtures after 30 s\n",
                         instance->fixturePool()->fixtureCount(), fixtures);
            return 1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    printRecord({ { u"type"_s, u"measuring"_s } });
    probe.take();
    frames = 0;
    dropped = 0;
    const double cpuStart = processCpuSeconds();
    QElapsedTimer measuring;
    measuring.start();
    while (measuring.elapsed() < kMeasureSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double cpu = processCpuSeconds() - cpuStart;
    const qint64 measuredFrames = frames.load();
    const auto [latencies, handOver] = probe.take();
    printRecord({ { u"type"_s, u"result"_s },
                  { u"median_ms"_s, percentile(latencies, 0.5) },
                  { u"p99_ms"_s, percentile(latencies, 0.99) },
                  { u"handover_median_ms"_s, percentile(handOver, 0.5) },
                  { u"frames"_s, measuredFrames },
                  { u"seconds"_s, measuring.elapsed() / 1000.0 },
                  { u"dropped"_s, dropped.load() },
                  { u"cpu_ms_per_frame"_s, measuredFrames ? 1000.0 * cpu / double(measuredFrames) : 0.0 },
                  { u"rss_mib"_s, residentMiB() } });

    instance->requestStop();
    delete instance;
    return 0;
}

struct Row
{
    int fixtures = 0;
    int rotation = 0;
    QJsonObject result;
    double fps = 0;
    double fpsMin = 0;
    QString error;
};

Row runConfiguration(TestSupport::TestNetwork &network, int fixtures, int rotation)
{
    Row row { fixtures, rotation, {}, 0, 0, {} };
    auto simulator = E2e::startSimulator(
        network, u"fix"_s,
        { u"--address"_s, u"198.18.1.1"_s, u"--count"_s, QString::number(fixtures), u"--size"_s,
          u"54x36"_s, u"--frame"_s, u"1920x1080"_s, u"--rotation"_s, QString::number(rotation) });
    auto child = std::make_unique<E2e::JsonProcess>(network.start(
        u"ctl"_s, QCoreApplication::applicationFilePath(),
        { u"--child"_s, QString::number(fixtures) }));

    const auto waitFor = [](const std::function<bool()> &done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    if (!waitFor([&] { return !child->records(u"measuring"_s).isEmpty(); }, 60000)) {
        row.error = QString::fromUtf8(child->errorTail() + simulator->errorTail()).simplified().right(300);
        return row;
    }
    const qsizetype from = simulator->records(u"second"_s).size() + 1; // first full second
    if (!waitFor([&] { return !child->records(u"result"_s).isEmpty(); }, 60000)) {
        row.error = u"no result"_s;
        return row;
    }
    const QList<QJsonObject> seconds = simulator->records(u"second"_s);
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
    simulator->command("quit");
    simulator->process().waitForFinished(10000);
    return row;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == u"--child")
        return runChild(arguments.at(2).toInt());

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

    std::printf("End to end: frame receipt to the frame's last datagram written by the transport\n"
                "%d s per row, 54 x 36 fixtures on 1920 x 1080 at 60 fps, %d cores\n\n",
                kMeasureSeconds, QThread::idealThreadCount());
    std::printf("%9s %8s %10s %10s %11s %10s %10s %8s %11s %9s\n", "fixtures", "rotation",
                "median ms", "p99 ms", "handover ms", "fps (sim)", "fps min", "dropped",
                "CPU ms/fr", "RSS MiB");
    // Counts on the command line choose rows: "bench_endtoend 100".
    QList<int> counts { 10, 100, 300 };
    if (arguments.size() > 1) {
        counts.clear();
        for (qsizetype i = 1; i < arguments.size(); ++i)
            counts.append(arguments.at(i).toInt());
    }
    for (const int fixtures : std::as_const(counts)) {
        for (const int rotation : { 0, 37 }) {
            const Row row = runConfiguration(network, fixtures, rotation);
            if (!row.error.isEmpty()) {
                std::printf("%9d %8d  failed: %s\n", fixtures, rotation, qPrintable(row.error));
                continue;
            }
            const QJsonObject &r = row.result;
            std::printf("%9d %8d %10.3f %10.3f %11.3f %10.1f %10.1f %8lld %11.3f %9.1f\n",
                        fixtures, rotation, r.value(u"median_ms").toDouble(),
                        r.value(u"p99_ms").toDouble(), r.value(u"handover_median_ms").toDouble(),
                        row.fps, row.fpsMin, qlonglong(r.value(u"dropped").toInteger()),
                        r.value(u"cpu_ms_per_frame").toDouble(), r.value(u"rss_mib").toDouble());
            std::fflush(stdout);
        }
    }
    return 0;
}
