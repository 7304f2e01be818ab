// Cost of turning decoded media frames into the library's 32-bit frames at 1920 x 1080: the
// converter of the media input (MediaFrameConverter) against QVideoFrame::toImage() on the same
// frames, beside a memcpy of one 32-bit frame, for a lossless (FFV1) and a lossy (H.264) file
// made here with the FFmpeg command-line tool. The frames are decoded first and held, the
// player stopped, then every method runs over the same frames; CPU time is the process's, so
// any threads a method uses are counted.
//
// Then the loop points: the same 2 s H.264 clip in Matroska, MP4 and MPEG-TS, played by the
// media input's receiver for 7 s, with the longest wait between two frames across a loop point
// beside the longest elsewhere, and the frames per second over the whole run.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QMediaPlayer>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <libtez/video/mediaframeconverter.h>
#include <libtez/video/mediareceiver.h>
#include <libtez/video/mediasourceurl.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFileFrames = 60;
constexpr int kHeldFrames = 30;
constexpr int kRounds = 3;

double processCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Moving bars, so that the lossy encoder has real work and the frames differ.
QByteArray barsFrame(int index)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int bar = ((x + 8 * index) / 240) % 8;
            const quint32 red = (bar & 1) ? 0xff : quint32(y % 256);
            const quint32 green = (bar & 2) ? 0xff : quint32(x % 256);
            const quint32 blue = (bar & 4) ? 0xff : quint32((x + y) % 256);
            row[x] = 0xff000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

bool encode(const QString &path, const QStringList &codec)
{
    QProcess ffmpeg;
    ffmpeg.start(QStandardPaths::findExecutable(u"ffmpeg"_s),
                 QStringList { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s,
                               u"rawvideo"_s, u"-pix_fmt"_s, u"bgra"_s, u"-s"_s,
                               u"%1x%2"_s.arg(kWidth).arg(kHeight), u"-r"_s, u"30"_s, u"-i"_s,
                               u"-"_s }
                         + codec + QStringList { path });
    if (!ffmpeg.waitForStarted())
        return false;
    for (int i = 0; i < kFileFrames; ++i) {
        ffmpeg.write(barsFrame(i));
        ffmpeg.waitForBytesWritten(-1);
    }
    ffmpeg.closeWriteChannel();
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// The first kHeldFrames frames of the file as the media backend decodes them.
std::vector<QVideoFrame> decode(const QString &path)
{
    QMutex mutex;
    std::vector<QVideoFrame> frames;
    QMediaPlayer player;
    QVideoSink sink;
    player.setVideoSink(&sink);
    QObject::connect(
            &sink, &QVideoSink::videoFrameChanged, &sink,
            [&](const QVideoFrame &frame) {
                const QMutexLocker locker(&mutex);
                if (frame.isValid() && int(frames.size()) < kHeldFrames)
                    frames.push_back(frame);
            },
            Qt::DirectConnection);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QMutexLocker locker(&mutex);
        if (int(frames.size()) >= kHeldFrames
            || player.mediaStatus() == QMediaPlayer::InvalidMedia)
            break;
    }
    player.stop();
    const QMutexLocker locker(&mutex);
    return frames;
}

template<typename Work>
double cpuPerFrame(const std::vector<QVideoFrame> &frames, Work work, int rounds = kRounds)
{
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        const double start = processCpuMicroseconds();
        for (const QVideoFrame &frame : frames)
            work(frame);
        const double perFrame = (processCpuMicroseconds() - start) / double(frames.size());
        best = round == 0 ? perFrame : std::min(best, perFrame);
    }
    return best;
}

// One 32-bit frame copied, from as many distinct frames as the converters read, so that the
// copy reads memory as cold as theirs.
double memcpyPerFrame()
{
    const size_t bytes = size_t(kWidth) * kHeight * 4;
    std::vector<std::vector<uchar>> from(kHeldFrames, std::vector<uchar>(bytes, 1));
    std::vector<uchar> to(bytes);
    double best = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double start = processCpuMicroseconds();
        for (int i = 0; i < kHeldFrames; ++i) {
            std::memcpy(to.data(), from[size_t(i)].data(), bytes);
            from[size_t(i)][0] = to[1]; // keeps the copies from being optimised away
        }
        const double perFrame = (processCpuMicroseconds() - start) / kHeldFrames;
        best = round == 0 ? perFrame : std::min(best, perFrame);
    }
    return best;
}

struct LoopRun
{
    int loops = 0;
    double longestAtLoopMs = 0; // the wait before the first frame of a new loop
    double longestElsewhereMs = 0;
    double framesPerSecond = 0;
    bool failed = false;
};

LoopRun playLoops(const QString &path)
{
    LoopRun run;
    MediaReceiver receiver(MediaSourceUrl::fromFile(path));
    QElapsedTimer clock;
    std::optional<qint64> lastTimestamp;
    double lastAt = 0;
    int frames = 0;
    double firstAt = 0;
    const QDeadlineTimer deadline(7000);
    while (!deadline.hasExpired()) {
        const std::optional<MediaReceiver::Frame> frame = receiver.capture(100);
        if (receiver.hasFailed()) {
            run.failed = true;
            break;
        }
        if (!frame)
            continue;
        const double at = clock.isValid() ? double(clock.nsecsElapsed()) / 1e6 : 0;
        if (!clock.isValid())
            clock.start();
        if (lastTimestamp) {
            const double gap = at - lastAt;
            if (frame->timestamp < *lastTimestamp) {
                ++run.loops;
                run.longestAtLoopMs = std::max(run.longestAtLoopMs, gap);
            } else {
                run.longestElsewhereMs = std::max(run.longestElsewhereMs, gap);
            }
        } else {
            firstAt = at;
        }
        lastTimestamp = frame->timestamp;
        lastAt = at;
        ++frames;
    }
    if (lastAt > firstAt)
        run.framesPerSecond = (frames - 1) * 1000.0 / (lastAt - firstAt);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    // toImage() needs a graphical application; none is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty() || !dir.isValid()) {
        out << "bench_media: needs the FFmpeg command-line tool and a temporary folder\n";
        return 1;
    }

    const double copy = memcpyPerFrame();
    out << QString::asprintf("Media frame conversion, %d x %d, CPU microseconds per frame "
                             "(best of %d rounds over %d frames; toImage() one round, as it "
                             "keeps its result)\n\n",
                             kWidth, kHeight, kRounds, kHeldFrames);
    out << QString::asprintf("| %-6s | %-10s | %8s | %9s | %9s | %11s | %11s |\n", "file",
                             "decoded as", "memcpy", "converter", "toImage", "conv/memcpy",
                             "toImage/conv");
    out << "|--------|------------|----------|-----------|-----------|-------------|-------------|\n";

    const struct
    {
        const char *name;
        QString file;
        QStringList codec;
    } files[] = {
        { "FFV1", u"ffv1.mkv"_s, { u"-c:v"_s, u"ffv1"_s, u"-pix_fmt"_s, u"bgr0"_s } },
        { "FFV1", u"ffv1-yuv.mkv"_s, { u"-c:v"_s, u"ffv1"_s, u"-pix_fmt"_s, u"yuv420p"_s } },
        { "H.264", u"h264.mp4"_s,
          { u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-pix_fmt"_s,
            u"yuv420p"_s } },
    };
    for (const auto &file : files) {
        const QString path = dir.filePath(file.file);
        if (!encode(path, file.codec)) {
            out << "bench_media: ffmpeg could not make " << file.file << "\n";
            return 1;
        }
        const std::vector<QVideoFrame> frames = decode(path);
        if (frames.empty()) {
            out << "bench_media: no frames decoded from " << file.file << "\n";
            return 1;
        }
        // A frame keeps the image toImage() made, so each frame is converted by it once.
        bool imaged = true;
        const double toImage = cpuPerFrame(
                frames, [&](const QVideoFrame &frame) { imaged = !frame.toImage().isNull() && imaged; },
                1);
        QImage target(frames.front().size(), QImage::Format_ARGB32);
        bool converted = true;
        const double converter = cpuPerFrame(frames, [&](const QVideoFrame &frame) {
            converted = MediaFrameConverter::convert(frame, target) && converted;
        });
        const QString format = QVideoFrameFormat::pixelFormatToString(frames.front().pixelFormat())
                                       .remove(u"Format_"_s);
        out << QString::asprintf("| %-6s | %-10s | %8.0f | %9.0f | %9.0f | %11.2f | %11.2f |%s\n",
                                 file.name, qPrintable(format), copy, converter, toImage,
                                 converter / copy, toImage / converter,
                                 converted && imaged ? "" : " (a method failed)");
        out.flush();
    }
    out << "\nTargets: converter at most 5 x memcpy, and at least 2 x faster than toImage().\n";

    out << "\nLoop points of a 2 s H.264 clip at 30 fps, played for 7 s (ms between frames)\n\n";
    out << QString::asprintf("| %-9s | %5s | %12s | %14s | %7s |\n", "container", "loops",
                             "at the loop", "longest other", "fps");
    out << "|-----------|-------|--------------|----------------|---------|\n";
    const QStringList h264 { u"-c:v"_s, u"libx264"_s, u"-preset"_s, u"veryfast"_s, u"-g"_s,
                             u"15"_s, u"-pix_fmt"_s, u"yuv420p"_s };
    const struct
    {
        const char *name;
        QString file;
        QStringList format;
    } containers[] = {
        { "Matroska", u"loop.mkv"_s, {} },
        { "MP4", u"loop.mp4"_s, {} },
        { "MPEG-TS", u"loop.ts"_s, { u"-f"_s, u"mpegts"_s } },
    };
    bool looped = true;
    for (const auto &container : containers) {
        const QString path = dir.filePath(container.file);
        if (!encode(path, h264 + container.format)) {
            out << "bench_media: ffmpeg could not make " << container.file << "\n";
            return 1;
        }
        const LoopRun run = playLoops(path);
        looped = looped && !run.failed && run.loops >= 3;
        out << QString::asprintf("| %-9s | %5d | %12.0f | %14.0f | %7.1f |%s\n", container.name,
                                 run.loops, run.longestAtLoopMs, run.longestElsewhereMs,
                                 run.framesPerSecond, run.failed ? " (failed)" : "");
        out.flush();
    }
    out << "\nTarget: every container loops, no wait at a loop point near the stall time "
           "(1100 ms).\n";
    return looped ? 0 : 1;
}
