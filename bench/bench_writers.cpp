// How many fixtures one pool job of a frame should take: a frame's fixtures turned 37 degrees,
// each window converted and written as the fixture pool does it (shares of a number of fixtures
// per pool job, the calling thread taking one as well, every thread writing through its own
// socket as soon as a window is ready), at 60 fps, over a test network to the fixture simulator.
// For 100, 340 and 1,000 fixtures and shares of 16, 48, 100 and all of them (one writer), the
// process's CPU per frame (every thread: the writers, the windows and the kernel's work of
// sending, which on a test network includes the receivers') and the time from a frame's start to
// its last datagram written, which must stay below the frame interval. Root only (test
// networks). Prints a table; passes or fails on nothing.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <libtez/network/datagramsender.h>
#include <libtez/output/pixelwindow.h>

#include <e2e/e2eprocess.h>

#include "benchwindows.h"

using namespace Qt::StringLiterals;
using namespace BenchWindows;

namespace {

constexpr int kFrames = 300; // 5 s at 60 fps per row
constexpr qint64 kFrameIntervalNs = 1'000'000'000 / 60;
// A data packet's header before the pixels (its content is the simulator's to count, not check).
constexpr qsizetype kHeaderBytes = 46;

// CPU nanoseconds the whole process has used, all threads.
qint64 processCpuNs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval &t) {
        return qint64(t.tv_sec) * 1'000'000'000 + qint64(t.tv_usec) * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Has the simulator's interface drop every IP fragment on arrival, as a network card takes the
// datagrams off the wire; the status traffic, unfragmented, is not touched.
bool dropFragmentsAtIngress(TestSupport::TestNetwork &network)
{
    const QStringList commands {
        u"add table netdev writers"_s,
        u"add chain netdev writers in { type filter hook ingress device eth0 priority 0 ; }"_s,
        u"add rule netdev writers in ip frag-off & 0x3fff != 0 drop"_s
    };
    for (const QString &command : commands) {
        const std::unique_ptr<QProcess> nft =
                network.start(u"fix"_s, u"nft"_s, command.split(u' '));
        if (!nft || !nft->waitForFinished(10000) || nft->exitCode() != 0) {
            std::fprintf(stderr, "bench_writers: nft %s failed: %s\n", qPrintable(command),
                         nft ? nft->readAllStandardError().constData() : "not started");
            return false;
        }
    }
    return true;
}

struct Row
{
    int threads = 0;
    double cpuMs = 0;
    double medianMs = 0;
    double worstMs = 0;
    int late = 0; // frames whose last datagram left after the next frame was due
    qint64 dropped = 0;
};

// The fixtures of one count, their windows and datagrams, written frame after frame.
class Writers
{
public:
    Writers(int count, const std::vector<QImage> &frames)
        : m_count(count), m_frames(frames), m_geometries(fixtures(count, 37.0f))
    {
        const quint32 first = QHostAddress(u"198.18.1.1"_s).toIPv4Address();
        for (int i = 0; i < count; ++i) {
            m_windows.push_back(std::make_unique<PixelWindow>());
            m_addresses.emplace_back(first + quint32(i));
            QByteArray datagram(kHeaderBytes + kWindowSize.width() * kWindowSize.height() * 3,
                                '\0');
            std::memcpy(datagram.data(), "TEZD1\0\0\0", 8);
            m_datagrams.push_back(datagram);
        }
    }

    Row run(QThreadPool &pool, int perJob)
    {
        Row row;
        std::vector<double> frameMs;
        const qint64 droppedBefore = DatagramSender::droppedCount();
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuBefore = processCpuNs();
        for (int f = 0; f < kFrames; ++f) {
            const qint64 due = f * kFrameIntervalNs;
            if (const qint64 wait = due - clock.nsecsElapsed(); wait > 0)
                QThread::usleep(quint64(wait / 1000));
            const QImage &frame = m_frames[std::size_t(f) % m_frames.size()];
            const qint64 start = clock.nsecsElapsed();
            row.threads = runShared(pool, m_count, perJob, [&](int i) { write(frame, i); });
            const qint64 end = clock.nsecsElapsed();
            frameMs.push_back(double(end - start) / 1e6);
            if (end > due + kFrameIntervalNs)
                ++row.late;
        }
        row.cpuMs = double(processCpuNs() - cpuBefore) / 1e6 / kFrames;
        std::sort(frameMs.begin(), frameMs.end());
        row.medianMs = frameMs[frameMs.size() / 2];
        row.worstMs = frameMs.back();
        row.dropped = DatagramSender::droppedCount() - droppedBefore;
        return row;
    }

private:
    void write(const QImage &frame, int i)
    {
        PixelWindow &window = *m_windows[std::size_t(i)];
        if (!window.render(frame, m_geometries[std::size_t(i)]))
            qFatal("a window rendered nothing");
        QByteArray &datagram = m_datagrams[std::size_t(i)];
        std::memcpy(datagram.data() + kHeaderBytes, window.pixels().data(),
                    std::size_t(window.pixels().size()));
        (void)DatagramSender::forCurrentThread().send(m_addresses[std::size_t(i)], 7001,
                                                      datagram);
    }

    const int m_count;
    const std::vector<QImage> &m_frames;
    const std::vector<WindowGeometry> m_geometries;
    std::vector<std::unique_ptr<PixelWindow>> m_windows;
    std::vector<QHostAddress> m_addresses;
    std::vector<QByteArray> m_datagrams;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const QString reason = TestSupport::TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        std::printf("bench_writers: skipped: %s\n", qPrintable(reason));
        return 0;
    }
    TestSupport::TestNetwork network;
    if (!network.build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/16"_s, u"02:00:00:00:00:10"_s },
                         { u"fix"_s, u"eth0"_s, u"198.18.0.2/16"_s, {} } })) {
        std::fprintf(stderr, "bench_writers: %s\n", qPrintable(network.errorString()));
        return 1;
    }
    constexpr int kMostFixtures = 1000;
    auto simulator = E2e::startSimulator(
        network, u"fix"_s,
        { u"--address"_s, u"198.18.1.1"_s, u"--count"_s, QString::number(kMostFixtures),
          u"--size"_s, u"54x36"_s, u"--frame"_s, u"1920x1080"_s, u"--rotation"_s, u"37"_s });
    const auto stopSimulator = qScopeGuard([&simulator] {
        simulator->command("quit");
        simulator->process().waitForFinished(10000);
    });
    // Its first second's report: every address is up and its sockets are bound.
    const QDeadlineTimer started(30000);
    while (simulator->records(u"second"_s).isEmpty() && !started.hasExpired())
        simulator->process().waitForReadyRead(int(std::max<qint64>(1, started.remainingTime())));
    if (simulator->records(u"second"_s).isEmpty()) {
        std::fprintf(stderr, "bench_writers: the simulator did not start: %s\n",
                     simulator->errorTail().constData());
        return 1;
    }

    // From here on this thread, the pool's threads and their sockets are the controller's.
    const TestSupport::TestNetwork::Scope controller(network, u"ctl"_s);
    if (!controller.isActive()) {
        std::fprintf(stderr, "bench_writers: cannot enter the controller's namespace\n");
        return 1;
    }
    QThreadPool pool; // as many threads as cores, as a stream's pool
    // Frames arrive fresh from the video runtime's buffers, not from the cache: three in turn.
    const std::vector<QImage> frames { patternFrame(), patternFrame(), patternFrame() };

    std::printf("Pool job sizes: 54 x 36 fixtures at 37 degrees on 1920 x 1080, 60 fps, %d s per "
                "row, %d pool threads\n"
                "CPU: the whole process per frame; frame: its start to its last datagram written; "
                "late: frames that took longer than the frame interval\n"
                "veth: into the simulator's sockets (their kernel work charged to the writers); "
                "drop: the simulator's interface drops the fragments at ingress, as a network "
                "card takes them\n\n",
                kFrames / 60, pool.maxThreadCount());
    std::printf("%5s %8s %8s %8s %10s %10s %9s %6s %8s\n", "path", "fixtures", "per job",
                "threads", "CPU ms/fr", "median ms", "worst ms", "late", "dropped");
    for (const bool drop : { false, true }) {
        if (drop && !dropFragmentsAtIngress(network))
            return 1;
        for (const int count : { 100, 340, kMostFixtures }) {
            Writers writers(count, frames);
            // 0: all of them, one writer.
            for (const int perJob : { 16, 48, 100, 0 }) {
                if (perJob >= count)
                    continue; // the same as one writer
                const Row row = writers.run(pool, perJob > 0 ? perJob : count);
                const QByteArray label = perJob > 0 ? QByteArray::number(perJob) : "all";
                std::printf("%5s %8d %8s %8d %10.3f %10.3f %9.3f %6d %8lld\n",
                            drop ? "drop" : "veth", count, label.constData(), row.threads,
                            row.cpuMs, row.medianMs, row.worstMs, row.late,
                            qlonglong(row.dropped));
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
