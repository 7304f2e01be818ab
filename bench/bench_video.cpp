// Costs of the video receive path at 1920 x 1080, 60 fps, from the stand-in runtime: the
// capture loop per frame without a preview, with the preview converted (an RGBX8888 copy of
// every frame, as it was made before) and with the preview shared (the frame's own pixels read
// as BGRX, as it is made now), each way of making the preview alone, and a plain memcpy of one
// frame for reference. CPU times are of the capturing thread only, so
// the pacing waits do not count. The real input runs with a preview consumer and without one
// (then no preview is made), and once with a consumer whose thread stalls for 2 s, against the
// growth of resident memory meanwhile.
//
// Then the switches between two sources, with the standby watched: the operator's cut (from
// the command to the other source's first frame), and the failover when the source on air
// stalls (from its last frame to the standby's first, and the frames of the second after).

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <numeric>
#include <vector>

#include <ndi-standin/ndistandin.h>

#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include <support/residentmemory.h>

using namespace Qt::StringLiterals;
using TestSupport::residentMiB;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 180;

double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double wallMicroseconds()
{
    return std::chrono::duration<double, std::micro>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

struct Figures
{
    double median = 0;
    double mean = 0;
};

Figures figuresOf(std::vector<double> samples)
{
    Figures figures;
    if (samples.empty())
        return figures;
    std::sort(samples.begin(), samples.end());
    figures.median = samples[samples.size() / 2];
    figures.mean = std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    return figures;
}

void printRow(QTextStream &out, const char *what, const Figures &figures)
{
    out << QString::asprintf("| %-46s | %10.1f | %10.1f |\n", what, figures.median, figures.mean);
}

// The preview as it used to be made: a converted copy of every frame.
QVideoFrame convertedPreviewOf(const QImage &image)
{
    return QVideoFrame(image.convertToFormat(QImage::Format_RGBX8888));
}

// The preview as the input makes it now: the frame's own pixels, read as BGRX.
QVideoFrame sharedPreviewOf(const QImage &image)
{
    auto *shared = new QImage(image); // deleted by the cleanup of the wrapping image
    const QImage bgrx(shared->constBits(), shared->width(), shared->height(),
                      shared->bytesPerLine(), QImage::Format_RGB32,
                      [](void *held) { delete static_cast<QImage *>(held); }, shared);
    return QVideoFrame(bgrx);
}

enum class Preview { None, Converted, Shared };

NDIlib_recv_instance_t connectedReceiver()
{
    NDIlib_recv_create_v3_t settings;
    settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    settings.allow_video_fields = false;
    NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
    NDIlib_source_t source;
    source.p_ndi_name = "Bench";
    source.p_url_address = "127.0.0.1:5961";
    NDIlib_recv_connect(receiver, &source);
    return receiver;
}

struct DirectReturn
{
    NDIlib_recv_instance_t receiver;
    NDIlib_video_frame_v2_t frame;
};

// The loop's own steps, without its thread and events: capture, wrap without copying, hand
// the frame on, optionally make the preview (converted or shared), give the buffer back.
std::vector<double> replicaLoop(Preview preview)
{
    NDIlib_recv_instance_t receiver = connectedReceiver();
    std::vector<double> costs;
    int sink = 0;
    double last = threadCpuMicroseconds();
    while (int(costs.size()) < kFrames) {
        DirectReturn slot { receiver, {} };
        if (NDIlib_recv_capture_v3(receiver, &slot.frame, nullptr, nullptr, 100)
            != NDIlib_frame_type_video)
            continue;
        {
            QImage image(
                    slot.frame.p_data, slot.frame.xres, slot.frame.yres,
                    slot.frame.line_stride_in_bytes, QImage::Format_ARGB32,
                    [](void *info) {
                        auto *done = static_cast<DirectReturn *>(info);
                        NDIlib_recv_free_video_v2(done->receiver, &done->frame);
                    },
                    &slot);
            VideoFrame frame;
            frame.image = image;
            frame.timestamp = slot.frame.timestamp;
            frame.receivedAt = std::chrono::steady_clock::now();
            sink += frame.image.constBits()[0];
            if (preview == Preview::Converted)
                sink += convertedPreviewOf(image).isValid();
            else if (preview == Preview::Shared)
                sink += sharedPreviewOf(image).isValid();
        }
        const double now = threadCpuMicroseconds();
        costs.push_back(now - last);
        last = now;
    }
    NDIlib_recv_destroy(receiver);
    Q_UNUSED(sink);
    return costs;
}

// Takes the previews in a thread of its own, as the application's view does in its own.
class PreviewConsumer : public QObject, public Subscriber<MessageCatalog::Event>
{
public:
    PreviewConsumer() { subscribeShared<MessageCatalog::Event::VideoFrame>(this, &PreviewConsumer::onFrame); }
    void onFrame(QSharedPointer<Message<MessageCatalog::Event::VideoFrame>>) { ++frames; }
    std::atomic<int> frames = 0;
};

struct InputRun
{
    std::vector<double> costs; // CPU of the input's thread per frame
    std::vector<double> intervals; // wall time between frames
    double stallGrowthMiB = 0; // resident memory at the end of the stall less at its start
};

// kFrames frames from the real input; with a consumer if watched, which stalls for stallMs
// after 30 frames if stallMs > 0.
InputRun runInput(QCoreApplication &app, bool watched, int stallMs)
{
    InputRun run;
    QMutex mutex;
    QThread consumerThread;
    PreviewConsumer *consumer = nullptr;
    if (watched) {
        consumer = new PreviewConsumer; // deleted when its thread finishes
        consumer->moveToThread(&consumerThread);
        QObject::connect(&consumerThread, &QThread::finished, consumer, &QObject::deleteLater);
        consumerThread.start();
    }
    {
        NdiBackend backend;
        auto *input = backend.createInput(0);
        double lastCpu = -1, lastWall = -1;
        bool stallAsked = false;
        QObject context;
        QObject::connect(
                input, &VideoInput::gotVideoFrame, &context,
                [&](const VideoFrame &) {
                    const double cpu = threadCpuMicroseconds();
                    const double wall = wallMicroseconds();
                    const QMutexLocker locker(&mutex);
                    if (lastCpu >= 0) {
                        run.costs.push_back(cpu - lastCpu);
                        run.intervals.push_back(wall - lastWall);
                    }
                    lastCpu = cpu;
                    lastWall = wall;
                    if (consumer && stallMs > 0 && !stallAsked && run.costs.size() == 30) {
                        stallAsked = true;
                        QMetaObject::invokeMethod(consumer, [&run, &mutex, stallMs] {
                            const double before = residentMiB();
                            QThread::msleep(stallMs);
                            const QMutexLocker locker(&mutex);
                            run.stallGrowthMiB = residentMiB() - before;
                        });
                    }
                    if (int(run.costs.size()) >= kFrames)
                        QMetaObject::invokeMethod(&app, &QCoreApplication::quit);
                },
                Qt::DirectConnection);
        input->setSource(u"Bench"_s, true);
        input->start();
        QTimer::singleShot(20000, &app, &QCoreApplication::quit);
        app.exec();
    }
    consumerThread.quit();
    consumerThread.wait();
    const QMutexLocker locker(&mutex);
    return run;
}

void writeSources(const QString &path, const QString &stateOfA, const QString &stateOfB)
{
    static int writes = 0;
    // Replaced in one step: the runtime never reads half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral(R"({"sources": [
               {"name": "Bench", "url": "127.0.0.1:5961", "pattern": "a", "width": %1,
                "height": %2, "fps": 60, "state": "%3"},
               {"name": "BenchB", "url": "127.0.0.1:5962", "pattern": "b", "width": %1,
                "height": %2, "fps": 60, "state": "%4"}]})")
                       .arg(kWidth)
                       .arg(kHeight)
                       .arg(stateOfA, stateOfB)
                       .toUtf8());
    if (!file.commit())
        return;
    // A modification time of its own, so that two writes in one clock tick are told apart.
    QFile written(path);
    if (written.open(QIODevice::ReadWrite))
        written.setFileTime(QDateTime::currentDateTime().addSecs(++writes),
                            QFileDevice::FileModificationTime);
}

class CommandSender : public Publisher<MessageCatalog::Command>
{
public:
    void cut()
    {
        Message<MessageCatalog::Command::VideoInput> message;
        message.payload.initiateFailover = true;
        publish(message);
    }
};

struct SwitchRun
{
    std::vector<double> cutLatencies; // ms, command to the other source's first frame
    std::vector<double> failoverGaps; // ms, last frame of the stalled source to the next one's
    std::vector<double> framesAfterFailover; // frames in the second after the first new one
};

// Cuts back and forth between two live sources, then lets the source on air stall a few times.
SwitchRun runSwitches(const QString &sourcesPath)
{
    SwitchRun run;
    QMutex mutex;
    std::vector<std::pair<char, double>> frames; // pattern and wall time in ms
    const auto lastOf = [&](char pattern) {
        const QMutexLocker locker(&mutex);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            if (it->first == pattern)
                return it->second;
        }
        return -1.0;
    };
    const auto firstOfAfter = [&](char pattern, double after) {
        const QMutexLocker locker(&mutex);
        for (const auto &[kind, at] : frames) {
            if (kind == pattern && at > after)
                return at;
        }
        return -1.0;
    };
    const auto countBetween = [&](char pattern, double from, double to) {
        const QMutexLocker locker(&mutex);
        return double(std::count_if(frames.begin(), frames.end(), [&](const auto &frame) {
            return frame.first == pattern && frame.second >= from && frame.second < to;
        }));
    };
    const auto waitUntil = [](const std::function<bool()> &done, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    };

    writeSources(sourcesPath, u"live"_s, u"live"_s);
    QThread::msleep(300);
    NdiBackend backend;
    auto *input = backend.createInput(0);
    QObject context;
    QObject::connect(
            input, &VideoInput::gotVideoFrame, &context,
            [&](const VideoFrame &frame) {
                const uchar blue = frame.image.constScanLine(1)[4];
                const QMutexLocker locker(&mutex);
                frames.emplace_back(blue == 1 ? 'a' : blue == 254 ? 'b' : '?', wallMicroseconds() / 1000);
            },
            Qt::DirectConnection);
    input->setSource(u"Bench"_s, true);
    input->setSource(u"BenchB"_s, false);
    input->start();
    if (!waitUntil([&] { return lastOf('a') > 0; }, 5000))
        return run;
    // Both watched before the first cut.
    waitUntil([] { return false; }, 1500);

    CommandSender sender;
    char onAir = 'a';
    for (int i = 0; i < 10; ++i) {
        const char other = onAir == 'a' ? 'b' : 'a';
        const double cut = wallMicroseconds() / 1000;
        sender.cut();
        if (!waitUntil([&] { return firstOfAfter(other, cut) > 0; }, 3000))
            return run;
        run.cutLatencies.push_back(firstOfAfter(other, cut) - cut);
        onAir = other;
        waitUntil([] { return false; }, 300);
    }

    for (int i = 0; i < 4; ++i) {
        const char other = onAir == 'a' ? 'b' : 'a';
        const double stalled = wallMicroseconds() / 1000;
        writeSources(sourcesPath, onAir == 'a' ? u"stalled"_s : u"live"_s,
                     onAir == 'b' ? u"stalled"_s : u"live"_s);
        if (!waitUntil([&] { return firstOfAfter(other, stalled) > 0; }, 5000))
            return run;
        const double first = firstOfAfter(other, stalled);
        run.failoverGaps.push_back(first - lastOf(onAir));
        waitUntil([&] { return wallMicroseconds() / 1000 > first + 1000; }, 3000);
        run.framesAfterFailover.push_back(countBetween(other, first, first + 1000));
        onAir = other;
        // The stalled one delivers again and stands by.
        writeSources(sourcesPath, u"live"_s, u"live"_s);
        waitUntil([] { return false; }, 1500);
    }
    delete input;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    QTextStream out(stdout);

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QDir(config.path()).mkpath(u"vendrel-ndi-standin"_s);
    QFile file(config.path() + u"/vendrel-ndi-standin/sources.json"_s);
    writeSources(file.fileName(), u"live"_s, u"live"_s);

    // Reference: one frame's bytes copied.
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<uint8_t> from(bytes, 7), to(bytes);
    std::vector<double> copies;
    for (int i = 0; i < 200; ++i) {
        const double start = wallMicroseconds();
        std::memcpy(to.data(), from.data(), bytes);
        copies.push_back(wallMicroseconds() - start);
        from[size_t(i)] = to[bytes - 1 - size_t(i)];
    }

    // The preview alone, converted or shared, of a frame-sized ARGB32 image.
    QImage source(from.data(), kWidth, kHeight, kWidth * 4, QImage::Format_ARGB32);
    std::vector<double> conversions;
    std::vector<double> handovers;
    for (int i = 0; i < 100; ++i) {
        double start = wallMicroseconds();
        const QVideoFrame converted = convertedPreviewOf(source);
        conversions.push_back(wallMicroseconds() - start);
        start = wallMicroseconds();
        const QVideoFrame shared = sharedPreviewOf(source);
        handovers.push_back(wallMicroseconds() - start);
        if (!converted.isValid() || !shared.isValid())
            return 1;
    }

    const std::vector<double> replicaPlain = replicaLoop(Preview::None);
    const std::vector<double> replicaConverted = replicaLoop(Preview::Converted);
    const std::vector<double> replicaShared = replicaLoop(Preview::Shared);

    // The real input: CPU of its thread between consecutive frames, and the frame interval.
    const InputRun watched = runInput(app, true, 0);
    const InputRun unwatched = runInput(app, false, 0);
    const InputRun stalled = runInput(app, true, 2000);

    out << "video receive path, " << kWidth << " x " << kHeight << " BGRA at 60 fps, "
        << kFrames << " frames per loop\n\n";
    out << QString::asprintf("| %-46s | %10s | %10s |\n", "measurement (microseconds)", "median",
                             "mean");
    out << "|------------------------------------------------|------------|------------|\n";
    printRow(out, "memcpy of one frame (reference)", figuresOf(copies));
    printRow(out, "preview converted (RGBX8888 copy, former)", figuresOf(conversions));
    printRow(out, "preview shared (BGRX, no copy, now)", figuresOf(handovers));
    printRow(out, "capture steps per frame, no preview (CPU)", figuresOf(replicaPlain));
    printRow(out, "capture steps, preview converted (CPU)", figuresOf(replicaConverted));
    printRow(out, "capture steps, preview shared (CPU)", figuresOf(replicaShared));
    printRow(out, "VideoInput loop per frame, with preview (CPU)", figuresOf(watched.costs));
    printRow(out, "VideoInput loop per frame, nobody watching", figuresOf(unwatched.costs));
    printRow(out, "VideoInput frame interval (wall)", figuresOf(watched.intervals));
    out << "\nresident memory growth during a 2 s stall of the preview's consumer: "
        << QString::number(stalled.stallGrowthMiB, 'f', 1) << " MiB\n";

    const SwitchRun switches = runSwitches(file.fileName());
    out << "\nswitching between two live sources at 60 fps, the standby watched\n\n";
    out << QString::asprintf("| %-46s | %10s | %10s |\n", "measurement", "median", "mean");
    out << "|------------------------------------------------|------------|------------|\n";
    printRow(out, "operator cut to the first new frame (ms)", figuresOf(switches.cutLatencies));
    printRow(out, "failover, last old frame to first new (ms)", figuresOf(switches.failoverGaps));
    printRow(out, "frames in the second after a failover",
             figuresOf(switches.framesAfterFailover));
    out << "\n(" << switches.cutLatencies.size() << " cuts, " << switches.failoverGaps.size()
        << " failovers; the stall time is 1100 ms)\n";
    return watched.costs.empty() || unwatched.costs.empty() || switches.failoverGaps.size() < 4
            ? 1
            : 0;
}
