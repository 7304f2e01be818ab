#include <QCameraDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <ndi-standin/ndistandin.h>

#include <libtez/video/mediabackend.h>
#include <libtez/video/mediareceiver.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include "mediatestsupport.h"
#include "videotestsupport.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr QSize kSize(320, 240);
constexpr int kFps = 10;
constexpr int kLoopFrames = 10;
// Opening a file, the stall time (11 empty captures of 100 ms) and margin for a loaded machine.
constexpr int kFailoverWaitMs = 15000;

// The patterns of the frames an input hands out in its own thread: 'a', 'b' or '?' per frame.
class PatternRecorder
{
public:
    void attach(VideoInput *input)
    {
        QObject::connect(
            input, &VideoInput::gotVideoFrame, &m_context,
            [this](const VideoFrame &frame) {
                // Pixel (0, 0) is black in pattern a and white in b; lossy files come close.
                const uchar blue = frame.image.constBits()[0];
                const QMutexLocker locker(&m_mutex);
                m_patterns.append(blue < 64 ? 'a' : blue > 191 ? 'b' : '?');
            },
            Qt::DirectConnection);
    }
    QByteArray patterns() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_patterns;
    }
    char last() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_patterns.isEmpty() ? '-' : m_patterns.back();
    }

private:
    QObject m_context;
    mutable QMutex m_mutex;
    QByteArray m_patterns;
};

// The backend's input 0, owned by the caller, its frames recorded and its sources chosen; its
// thread not started.
std::unique_ptr<VideoInput> inputOf(VideoBackend &backend, PatternRecorder &frames,
                                    const QString &primary, const QString &secondary = QString())
{
    std::unique_ptr<VideoInput> input(backend.createInput(0));
    input->setParent(nullptr);
    frames.attach(input.get());
    input->setSource(primary, true);
    if (!secondary.isEmpty())
        input->setSource(secondary, false);
    return input;
}

std::optional<MediaReceiver::Frame> captureWithin(MediaReceiver &receiver, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (std::optional<MediaReceiver::Frame> frame = receiver.capture(100))
            return frame;
        if (receiver.hasFailed())
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

/// Media sources (files, streams) played by the receiver and by the input beside runtime
/// sources: exact pixels from lossless files, the loop point, a lossy file, sources that cannot
/// be opened, failover across kinds, and the listing of capture devices.
class tst_MediaInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void sourceForms_data();
    void sourceForms();
    void losslessFileIsExact_data();
    void losslessFileIsExact();
    void filesLoop_data();
    void filesLoop();
    void lossyFileWithinTolerance();
    void unplayableSource_data();
    void unplayableSource();
    void failoverAcrossKinds_data();
    void failoverAcrossKinds();
    void standbyIsWatchedAndRetried();
    void mediaPlaysWithoutRuntime_data();
    void mediaPlaysWithoutRuntime();
    void captureDevicesListed();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

void tst_MediaInput::initTestCase()
{
    if (MediaTest::ffmpeg().isEmpty())
        QSKIP("the FFmpeg command-line tool is needed to make the test media");
    QVERIFY(m_dir.isValid());
    const QImage a = MediaTest::pattern('a', kSize.width(), kSize.height());
    const QImage b = MediaTest::pattern('b', kSize.width(), kSize.height());
    QCOMPARE(MediaTest::encode(file(u"a.mkv"_s), a, kFps, 3 * kFps, MediaTest::ffv1()), QString());
    QCOMPARE(MediaTest::encode(file(u"b.mkv"_s), b, kFps, 3 * kFps, MediaTest::ffv1()), QString());
    QCOMPARE(MediaTest::encode(file(u"loop.mkv"_s), a, kFps, kLoopFrames, MediaTest::ffv1()),
             QString());
    QCOMPARE(MediaTest::encode(file(u"a.mp4"_s), a, kFps, kFps, MediaTest::h264()), QString());
    // The same loop in H.264 in the three containers; the MPEG-TS one starts at the muxer's
    // default time stamp of 1.4 s, not at 0.
    const QStringList shortGop {u"-g"_s, u"5"_s};
    QCOMPARE(MediaTest::encode(
                 file(u"loop-h264.mkv"_s), a, kFps, kLoopFrames, MediaTest::h264() + shortGop),
        QString());
    QCOMPARE(MediaTest::encode(
                 file(u"loop-h264.mp4"_s), a, kFps, kLoopFrames, MediaTest::h264() + shortGop),
        QString());
    QCOMPARE(MediaTest::encode(file(u"loop-h264.ts"_s), a, kFps, kLoopFrames,
                 MediaTest::h264() + shortGop + QStringList {u"-f"_s, u"mpegts"_s}),
        QString());

    // The first kilobyte: a header that promises frames that never come.
    QFile whole(file(u"a.mkv"_s));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile truncated(file(u"truncated.mkv"_s));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.read(1024));
    QFile text(file(u"text.mkv"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a video\n");
}

void tst_MediaInput::sourceForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<MediaSourceUrl::Kind>("kind");
    using Kind = MediaSourceUrl::Kind;
    QTest::newRow("file") << u"file:///media/opening.mov"_s << Kind::File;
    QTest::newRow("file with a space") << u"file:///media/the show.mkv"_s << Kind::File;
    QTest::newRow("relative file") << u"file:opening.mov"_s << Kind::None;
    QTest::newRow("camera") << u"camera:/dev/video0"_s << Kind::Camera;
    QTest::newRow("camera without id") << u"camera:"_s << Kind::None;
    QTest::newRow("screen") << u"screen:HDMI-1"_s << Kind::Screen;
    QTest::newRow("rtsp") << u"rtsp://10.0.0.5:8554/live"_s << Kind::Stream;
    QTest::newRow("udp") << u"udp://239.1.1.1:5000"_s << Kind::Stream;
    QTest::newRow("srt") << u"srt://10.0.0.5:9000?mode=caller"_s << Kind::Stream;
    QTest::newRow("hls") << u"https://cdn.example.com/live.m3u8"_s << Kind::Stream;
    QTest::newRow("stream without host") << u"udp://"_s << Kind::None;
    QTest::newRow("other scheme") << u"ftp://10.0.0.5/a.mov"_s << Kind::None;
    QTest::newRow("runtime source") << u"STUDIO-PC.local (Main Out)"_s << Kind::None;
    QTest::newRow("runtime source with colon") << u"CAM (screen:1)"_s << Kind::None;
}

void tst_MediaInput::sourceForms()
{
    QFETCH(QString, text);
    QFETCH(MediaSourceUrl::Kind, kind);
    QCOMPARE(MediaSourceUrl::parse(text).kind(), kind);
    QCOMPARE(MediaSourceUrl::isMediaSource(text), kind != MediaSourceUrl::Kind::None);
}

void tst_MediaInput::losslessFileIsExact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<char>("pattern");
    QTest::newRow("pattern a") << u"a.mkv"_s << 'a';
    QTest::newRow("pattern b") << u"b.mkv"_s << 'b';
}

void tst_MediaInput::losslessFileIsExact()
{
    QFETCH(QString, name);
    QFETCH(char, pattern);
    MediaReceiver receiver(MediaSourceUrl::fromFile(file(name)));
    const QImage expected = MediaTest::pattern(pattern, kSize.width(), kSize.height());
    for (int i = 0; i < 3; ++i) {
        const std::optional<MediaReceiver::Frame> frame = captureWithin(receiver, 10000);
        QVERIFY2(frame, qPrintable(receiver.errorString()));
        QCOMPARE(frame->image.format(), QImage::Format_ARGB32);
        QCOMPARE(frame->image.size(), kSize);
        QCOMPARE(MediaTest::difference(frame->image, expected).maximum, 0);
    }
}

void tst_MediaInput::filesLoop_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Matroska, FFV1") << u"loop.mkv"_s;
    QTest::newRow("Matroska, H.264") << u"loop-h264.mkv"_s;
    QTest::newRow("MP4, H.264") << u"loop-h264.mp4"_s;
    QTest::newRow("MPEG-TS, H.264") << u"loop-h264.ts"_s;
}

void tst_MediaInput::filesLoop()
{
    // Ten frames of 100 ms, played past the end twice: the frame index from the presentation
    // time (counted from the first frame's) must run on from the last frame to the first,
    // skipping at most one frame, and no wait may come near a stall.
    QFETCH(QString, name);
    MediaReceiver receiver(MediaSourceUrl::fromFile(file(name)));
    constexpr qint64 kIntervalTicks = 10'000'000 / kFps;
    std::optional<qint64> firstTimestamp;
    QList<int> indices;
    int emptyRun = 0;
    int longestEmptyRun = 0;
    QDeadlineTimer deadline(20000);
    int wraps = 0;
    while (wraps < 2 && !deadline.hasExpired()) {
        const std::optional<MediaReceiver::Frame> frame = receiver.capture(100);
        QVERIFY2(!receiver.hasFailed(), qPrintable(receiver.errorString()));
        if (!frame) {
            // Before the first frame the file is still opening.
            if (firstTimestamp)
                longestEmptyRun = std::max(longestEmptyRun, ++emptyRun);
            continue;
        }
        emptyRun = 0;
        if (!firstTimestamp)
            firstTimestamp = frame->timestamp;
        const qint64 ticks = frame->timestamp - *firstTimestamp;
        const int index = int((ticks + kIntervalTicks / 2) / kIntervalTicks) % kLoopFrames;
        if (!indices.isEmpty() && index < indices.back()) {
            ++wraps;
            QVERIFY2(indices.back() >= kLoopFrames - 2 && index <= 1,
                     qPrintable(u"loop from frame %1 to frame %2"_s.arg(indices.back()).arg(index)));
        }
        indices.append(index);
    }
    QCOMPARE(wraps, 2);
    // A stall is eleven empty captures in a row; a loop costs at most a few.
    QVERIFY2(longestEmptyRun < 5, qPrintable(QString::number(longestEmptyRun)));
}

void tst_MediaInput::lossyFileWithinTolerance()
{
    // H.264 at quality 18 in 4:2:0: sharp edges of the pattern ring a little and chroma is
    // shared by 2 x 2 pixels, so a few pixels at the edges are off by more than the rest.
    MediaReceiver receiver(MediaSourceUrl::fromFile(file(u"a.mp4"_s)));
    const std::optional<MediaReceiver::Frame> frame = captureWithin(receiver, 10000);
    QVERIFY2(frame, qPrintable(receiver.errorString()));
    const MediaTest::Difference difference = MediaTest::difference(
            frame->image, MediaTest::pattern('a', kSize.width(), kSize.height()));
    QVERIFY2(difference.mean <= 2.0, qPrintable(QString::number(difference.mean)));
    QVERIFY2(difference.maximum <= 48, qPrintable(QString::number(difference.maximum)));
}

void tst_MediaInput::unplayableSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason"); // empty: any
    QTest::newRow("missing file") << MediaSourceUrl::fromFile(file(u"missing.mkv"_s))
                                  << u"the file does not exist"_s;
    QTest::newRow("truncated file") << MediaSourceUrl::fromFile(file(u"truncated.mkv"_s))
                                    << u"the file has no frame that can be played"_s;
    QTest::newRow("not a video") << MediaSourceUrl::fromFile(file(u"text.mkv"_s)) << QString();
    // Nothing listens on port 1 of loopback: refused at once, in the system's words.
    QTest::newRow("refused URL") << u"rtsp://127.0.0.1:1/live"_s << u"Connection refused"_s;
    QTest::newRow("refused HLS URL")
        << u"http://127.0.0.1:1/live.m3u8"_s << u"Connection refused"_s;
}

void tst_MediaInput::unplayableSource()
{
    QFETCH(QString, source);
    QFETCH(QString, reason);
    VideoTest::LogRecorder log;
    MediaReceiver receiver(source);
    QVERIFY(!captureWithin(receiver, 10000));
    QVERIFY(receiver.hasFailed());
    if (reason.isEmpty())
        QVERIFY(!receiver.errorString().isEmpty());
    else
        QCOMPARE(receiver.errorString(), reason);
    // A failed source still waits out each capture, so the input's loop does not spin.
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!receiver.capture(300));
    QVERIFY2(waited.elapsed() >= 250, qPrintable(QString::number(waited.elapsed())));
    // The receiver reports nothing itself: its user says why, once.
    QCOMPARE(log.count(source, "libtez.mediainput", QtWarningMsg, false), 0);
}

void tst_MediaInput::failoverAcrossKinds_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<char>("expected");
    const QString runtimeA = u"VENDREL-TEST.local (Static A)"_s;
    const QString runtimeB = u"VENDREL-TEST.local (Static B)"_s;
    // The runtime's source A delivers, then stalls.
    QTest::newRow("stalling runtime source to file")
            << runtimeA << MediaSourceUrl::fromFile(file(u"b.mkv"_s)) << 'b';
    QTest::newRow("missing file to runtime source")
            << MediaSourceUrl::fromFile(file(u"missing.mkv"_s)) << runtimeB << 'b';
    QTest::newRow("truncated file to runtime source")
            << MediaSourceUrl::fromFile(file(u"truncated.mkv"_s)) << runtimeB << 'b';
    QTest::newRow("unreachable URL to file")
            << u"rtsp://127.0.0.1:1/live"_s << MediaSourceUrl::fromFile(file(u"b.mkv"_s)) << 'b';
    QTest::newRow("file without secondary")
        << MediaSourceUrl::fromFile(file(u"a.mkv"_s)) << QString() << 'a';
    QTest::newRow("MPEG-TS file that loops, secondary runtime source")
        << MediaSourceUrl::fromFile(file(u"loop-h264.ts"_s)) << runtimeB << 'a';
}

void tst_MediaInput::failoverAcrossKinds()
{
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(char, expected);
    VideoTest::StandinConfig config;
    const auto sources = [](const QString &stateOfA) {
        return QList<VideoTest::Source> {
            { u"VENDREL-TEST.local (Static A)"_s, u"127.0.0.1:5961"_s, u"a"_s, 64, 48, 60,
              stateOfA },
            { u"VENDREL-TEST.local (Static B)"_s, u"127.0.0.1:5962"_s, u"b"_s, 64, 48 },
        };
    };
    config.write(sources(u"live"_s));
    // Before the input, so that the input's loop has ended before the recorder goes.
    PatternRecorder frames;
    NdiBackend backend;
    const std::unique_ptr<VideoInput> input = inputOf(backend, frames, primary, secondary);
    QTest::qWait(700); // the runtime backend's first scan lists its sources
    input->start();
    if (!MediaSourceUrl::isMediaSource(primary)) {
        QTRY_COMPARE_WITH_TIMEOUT(frames.last(), 'a', 10000);
        config.write(sources(u"stalled"_s));
    }
    QTRY_COMPARE_WITH_TIMEOUT(frames.last(), expected, kFailoverWaitMs);
    // It stays there: a file that plays out loops, a runtime source keeps delivering.
    const qsizetype seen = frames.patterns().size();
    QTRY_VERIFY_WITH_TIMEOUT(frames.patterns().size() > seen + 30, 10000);
    QVERIFY(!frames.patterns().mid(seen).contains(expected == 'a' ? 'b' : 'a'));
    QVERIFY(!frames.patterns().contains('?'));
}

// A standby that cannot play is said so at once, with the reason, and logged once however often
// it is tried again; once it can play it is live without anyone choosing it afresh.
void tst_MediaInput::standbyIsWatchedAndRetried()
{
    VideoTest::LogRecorder log;
    VideoTest::EventRecorder events;
    const QString late = file(u"late.mkv"_s);
    QFile::remove(late);
    PatternRecorder frames;
    NdiBackend backend;
    const std::unique_ptr<VideoInput> input = inputOf(
        backend, frames, MediaSourceUrl::fromFile(file(u"a.mkv"_s)), MediaSourceUrl::fromFile(late));
    input->start();
    QTRY_COMPARE_WITH_TIMEOUT(frames.last(), 'a', 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        events.state().secondaryState, VideoTest::EventRecorder::VideoState::Failed, 5000);
    QCOMPARE(events.state().secondaryReason, u"the file does not exist"_s);
    // Past one retry (every 3 s): the same reason, not logged again.
    const qsizetype seen = events.states.size();
    QTRY_VERIFY_WITH_TIMEOUT(events.states.size() > seen + 20, 10000);
    QCOMPARE(log.count(late, "libtez.mediainput", QtWarningMsg, false), 1);

    QVERIFY(QFile::copy(file(u"b.mkv"_s), late));
    QTRY_COMPARE_WITH_TIMEOUT(
        events.state().secondaryState, VideoTest::EventRecorder::VideoState::Live, 10000);
    QCOMPARE(events.state().secondaryReason, QString());
    // Watched, not on air.
    QVERIFY(events.state().primaryOnAir);
    QVERIFY(!frames.patterns().contains('b'));
}

void tst_MediaInput::mediaPlaysWithoutRuntime_data()
{
    QTest::addColumn<bool>("noFinder");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<char>("expected");
    QTest::addColumn<QString>("primaryReason");
    const QString runtimeA = u"VENDREL-TEST.local (Static A)"_s;
    QTest::newRow("runtime absent: a file plays")
        << true << MediaSourceUrl::fromFile(file(u"a.mkv"_s)) << QString() << 'a' << QString();
    QTest::newRow("runtime makes no receiver: its source to a file")
        << false << runtimeA << MediaSourceUrl::fromFile(file(u"b.mkv"_s)) << 'b'
        << u"the video runtime could not make a receiver"_s;
}

// Media sources need nothing of the video runtime: they play when it makes no finder and no
// receiver at all, and a runtime source that gets no receiver fails over to one.
void tst_MediaInput::mediaPlaysWithoutRuntime()
{
    QFETCH(bool, noFinder);
    QFETCH(QString, primary);
    QFETCH(QString, secondary);
    QFETCH(char, expected);
    QFETCH(QString, primaryReason);
    struct Refusal
    {
        explicit Refusal(bool finders) { vendrel_standin_refuse(finders, true); }
        ~Refusal() { vendrel_standin_refuse(false, false); }
    } refusal(noFinder);
    const int receiversBefore = vendrel_standin_receiver_count();
    VideoTest::StandinConfig config;
    VideoTest::EventRecorder events;
    if (noFinder)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"could not make a source finder"_s));
    PatternRecorder frames;
    MediaBackend backend;
    const std::unique_ptr<VideoInput> input = inputOf(backend, frames, primary, secondary);
    input->start();
    QTRY_COMPARE_WITH_TIMEOUT(frames.last(), expected, kFailoverWaitMs);
    QTRY_COMPARE(events.state().output, VideoTest::EventRecorder::VideoState::LiveOutput);
    QCOMPARE(events.state().primaryOnAir, secondary.isEmpty());
    if (!primaryReason.isEmpty())
        QCOMPARE(events.state().primaryReason, primaryReason);
    QCOMPARE(vendrel_standin_receiver_count(), receiversBefore);
}

void tst_MediaInput::captureDevicesListed()
{
    if (!QMediaDevices::videoInputs().isEmpty())
        QSKIP("this machine has capture devices; the listing without any is what is tested");
    VideoTest::EventRecorder events;
    MediaBackend backend;
    QVERIFY(backend.mediaSources().isEmpty());
    // Still answers a state request, with the empty list.
    Message<Command::StateRequest> request;
    struct Sender : Publisher<Command>
    {
        void send(const Message<Command::StateRequest> &message) { publish(message); }
    } sender;
    sender.send(request);
    QTRY_VERIFY(!events.backendEvents.isEmpty());
    QVERIFY(events.backendEvents.back().payload.sources.isEmpty());
}

QTEST_GUILESS_MAIN(tst_MediaInput)
#include "tst_mediainput.moc"
