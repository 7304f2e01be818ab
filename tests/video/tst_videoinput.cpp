#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <atomic>
#include <memory>

#include <ndi-standin/ndistandin.h>

#include <libtez/messaging/publisher.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include "videotestsupport.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using VideoTest::Source;

namespace {

using VideoState = MessagePayload<Event::VideoState>;

// The kind of a frame by its pixel (1, 1): pattern a has blue 1 there, pattern b 254, black 0.
QString kindOf(const VideoFrame &frame)
{
    const uchar blue = frame.image.constScanLine(1)[4];
    return blue == 1 ? u"frame a"_s : blue == 254 ? u"frame b"_s : blue == 0 ? u"black"_s : u"?"_s;
}

// What an input hands out in its own thread, in order: "frame a", "frame b", "black" (by the
// picture), "connected", "disconnected", each with the time it came. Keeps the first or the
// last frames it sees.
class CaptureRecorder
{
public:
    enum class Keep { None, First, Last };

    explicit CaptureRecorder(Keep keep = Keep::None, int count = 0) : m_keep(keep), m_count(count)
    {
        m_clock.start();
    }

    void attach(VideoInput *input)
    {
        QObject::connect(
            input, &VideoInput::gotVideoFrame, &m_context,
            [this](const VideoFrame &frame) {
                const QMutexLocker locker(&m_mutex);
                m_sequence.append(kindOf(frame));
                m_times.append(m_clock.elapsed());
                m_lastSize = frame.image.size();
                ++m_frames;
                if (m_keep == Keep::First && m_held.size() < m_count)
                    m_held.append(frame);
                if (m_keep == Keep::Last) {
                    m_held.append(frame);
                    if (m_held.size() > m_count)
                        m_held.removeFirst();
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            input, &VideoInput::connectionChanged, &m_context,
            [this](int, bool connected) {
                const QMutexLocker locker(&m_mutex);
                m_sequence.append(connected ? u"connected"_s : u"disconnected"_s);
                m_times.append(m_clock.elapsed());
            },
            Qt::DirectConnection);
    }

    /// On the recorder's clock, in ms.
    qint64 now() const { return m_clock.elapsed(); }
    /// When the first entry of this kind at or after sinceMs came; -1 if none has.
    qint64 firstAfter(const QString &kind, qint64 sinceMs) const
    {
        const QMutexLocker locker(&m_mutex);
        for (qsizetype i = 0; i < m_sequence.size(); ++i) {
            if (m_times.at(i) >= sinceMs && m_sequence.at(i) == kind)
                return m_times.at(i);
        }
        return -1;
    }
    /// The kinds of the entries since sinceMs.
    QStringList since(qint64 sinceMs) const
    {
        const QMutexLocker locker(&m_mutex);
        QStringList kinds;
        for (qsizetype i = 0; i < m_sequence.size(); ++i) {
            if (m_times.at(i) >= sinceMs)
                kinds.append(m_sequence.at(i));
        }
        return kinds;
    }
    QSize lastSize() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_lastSize;
    }

    int frames() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_frames;
    }
    QStringList sequence() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_sequence;
    }
    qsizetype heldCount() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_held.size();
    }
    /// Hands the held frames over and stops holding new ones.
    QList<VideoFrame> takeHeld()
    {
        const QMutexLocker locker(&m_mutex);
        m_keep = Keep::None;
        return std::exchange(m_held, {});
    }

private:
    QObject m_context;
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    Keep m_keep;
    int m_count;
    int m_frames = 0;
    QStringList m_sequence;
    QList<qint64> m_times;
    QSize m_lastSize;
    QList<VideoFrame> m_held;
};

class CommandSender : public Publisher<Command>
{
public:
    void send(const Message<Command::VideoInput> &message) { publish(message); }
};

VideoInput *makeInput(NdiBackend &backend, int index, CaptureRecorder &capture,
                    const QString &primary, const QString &secondary = QString())
{
    auto *input = backend.createInput(index);
    capture.attach(input);
    input->setSource(primary, true);
    if (!secondary.isEmpty())
        input->setSource(secondary, false);
    return input;
}

QString receiverName()
{
    char name[64];
    vendrel_standin_last_receiver_name(name, sizeof name);
    return QString::fromUtf8(name);
}

} // namespace

/// The receiver of network video against the stand-in runtime: frames, failover, commands and
/// the return of buffers however late they are released.
class tst_VideoInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void frameWrapsRuntimeBuffer_data();
    void frameWrapsRuntimeBuffer();
    void heldFrameReturnsWhereReleased();
    void previewWaitsForItsConsumer();
    void failoverToLiveStandbyAndBack();
    void primaryChosenAfterSecondaryTakesOver();
    void standbyThatCannotDeliverIsNotTaken_data();
    void standbyThatCannotDeliverIsNotTaken();
    void stateIsPublishedWhetherFramesArriveOrNot();
    void blackWhileNothingDelivers_data();
    void blackWhileNothingDelivers();
    void operatorCut_data();
    void operatorCut();
    void primaryNotListed();
    void setSourceWithStoredName();
    void commands_data();
    void commands();
    void destroyedWhileFramesHeld_data();
    void destroyedWhileFramesHeld();
    void destroyedWhileConsumerIsBusy();

private:
    std::unique_ptr<VideoTest::LogRecorder> m_log;
    int m_buffersBefore = 0;
    int m_receiversBefore = 0;
};

void tst_VideoInput::initTestCase()
{
    // Most of what the input does shows only in its debug lines.
    QLoggingCategory::setFilterRules(u"libtez.ndiinput.debug=true"_s);
}

void tst_VideoInput::init()
{
    m_log.reset();
    m_log = std::make_unique<VideoTest::LogRecorder>();
    m_buffersBefore = vendrel_standin_outstanding_buffers();
    m_receiversBefore = vendrel_standin_receiver_count();
}

void tst_VideoInput::cleanup()
{
    const std::unique_ptr<VideoTest::LogRecorder> log = std::move(m_log);
    // Every buffer back, every receiver gone, and never a frame to a wrong receiver.
    QTRY_COMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore);
    QTRY_COMPARE(vendrel_standin_receiver_count(), m_receiversBefore);
    QCOMPARE(log->count(QString(), "ndistandin"), 0);
}

void tst_VideoInput::frameWrapsRuntimeBuffer_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("input 0") << 0 << u"TEZ Input 1"_s;
    QTest::newRow("input 1") << 1 << u"TEZ Input 2"_s;
}

void tst_VideoInput::frameWrapsRuntimeBuffer()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:5961"_s, u"a"_s, 300, 260 } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture(CaptureRecorder::Keep::First, 1);
    NdiBackend backend;
    VideoInput *input = makeInput(backend, index, capture, u"P"_s);
    input->start();

    QTRY_COMPARE(capture.heldCount(), 1);
    QCOMPARE(receiverName(), name);
    const VideoFrame frame = capture.takeHeld().first();
    QCOMPARE(frame.inputIndex, index);
    QCOMPARE(frame.image.format(), QImage::Format_ARGB32);
    QCOMPARE(frame.image.size(), QSize(300, 260));
    // The runtime's own buffer, not a copy.
    QVERIFY(vendrel_standin_is_outstanding_buffer(frame.image.constBits()));
    QVERIFY(frame.timestamp > 0);
    QVERIFY(frame.receivedAt.time_since_epoch().count() != 0);
    QCOMPARE(frame.image.pixel(0, 0), qRgba(0, 0, 0, 255));
    QCOMPARE(frame.image.pixel(17, 200), qRgba(0, 200, 17, 255));
    QCOMPARE(frame.image.pixel(256, 10), qRgba(16, 10, 0, 255));
    QCOMPARE(frame.image.pixel(299, 259), qRgba(17, 3, 43, 255));

    QTRY_VERIFY(events.frames > 0);
    const auto &preview = events.lastFrame->payload;
    QCOMPARE(preview.inputIndex, index);
    QVERIFY(preview.primaryActive);
    // Handed over as it is, read as BGRX: the runtime's buffer again, neither converted nor
    // copied.
    QCOMPARE(preview.frame.pixelFormat(), QVideoFrameFormat::Format_BGRX8888);
    QCOMPARE(preview.frame.size(), QSize(300, 260));
    QVideoFrame mapped = preview.frame;
    QVERIFY(mapped.map(QVideoFrame::ReadOnly));
    QVERIFY(vendrel_standin_is_outstanding_buffer(mapped.bits(0)));
    mapped.unmap();

    QTRY_VERIFY(input->isConnected());
    QCOMPARE(m_log->count(u"Connecting to NDI source: \"P\" at \"10.0.0.1:5961\""_s,
                          "libtez.ndiinput"),
             1);
    QCOMPARE(m_log->count(u"Connected to NDI stream \"P\""_s, "libtez.ndiinput"), 1);
}

void tst_VideoInput::heldFrameReturnsWhereReleased()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:5961"_s } });
    CaptureRecorder capture(CaptureRecorder::Keep::First, 1);
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s);
    input->start();
    QTRY_COMPARE(capture.heldCount(), 1);

    input->requestInterruption();
    QVERIFY(input->wait(5000));
    // Only the held frame stays out, and its receiver with it.
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore + 1);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore + 1);

    std::unique_ptr<QThread> worker(QThread::create([frames = capture.takeHeld()]() mutable {
        frames.clear();
    }));
    worker->start();
    QVERIFY(worker->wait(5000));
    // Released over there and returned there, without this (the input's) thread handling its
    // events: a stalled thread never keeps the runtime's buffers.
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore);
}

// A preview consumer in a thread of its own that stalls for a while: no queue of previews
// builds up meanwhile. Each preview is made only after the one before was taken, so at every
// delivery more frames have been captured than at the delivery before (previews queued during
// the stall would all arrive at once, with the same count).
void tst_VideoInput::previewWaitsForItsConsumer()
{
    class Consumer : public QObject, public Subscriber<Event>
    {
    public:
        explicit Consumer(const CaptureRecorder &capture) : m_capture(capture)
        {
            subscribeShared<Event::VideoFrame>(this, &Consumer::onFrame);
        }
        void onFrame(QSharedPointer<Message<Event::VideoFrame>>)
        {
            const QMutexLocker locker(&mutex);
            capturedAtDelivery.append(m_capture.frames());
        }
        mutable QMutex mutex;
        QList<int> capturedAtDelivery;

    private:
        const CaptureRecorder &m_capture;
    };

    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:5961"_s, u"a"_s, 320, 180 } });
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s);
    QThread consumerThread;
    auto *consumer = new Consumer(capture); // deleted when its thread finishes
    consumer->moveToThread(&consumerThread);
    connect(&consumerThread, &QThread::finished, consumer, &QObject::deleteLater);
    consumerThread.start();
    const auto deliveries = [consumer] {
        const QMutexLocker locker(&consumer->mutex);
        return consumer->capturedAtDelivery;
    };
    input->start();
    QTRY_VERIFY(deliveries().size() >= 3);

    // The stall: the consumer's thread busy while the input captures a dozen frames or more.
    const int before = capture.frames();
    QSemaphore stalled;
    QMetaObject::invokeMethod(consumer, [&stalled] { stalled.acquire(); });
    QTRY_VERIFY(capture.frames() >= before + 12);
    stalled.release();
    const qsizetype atRelease = deliveries().size();
    QTRY_VERIFY(deliveries().size() >= atRelease + 3);

    input->requestInterruption();
    QVERIFY(input->wait(5000));
    const QList<int> counts = deliveries();
    consumerThread.quit();
    QVERIFY(consumerThread.wait(5000));
    for (qsizetype i = 1; i < counts.size(); ++i)
        QVERIFY2(counts.at(i) > counts.at(i - 1), qPrintable(u"delivery %1"_s.arg(i)));
}

// The primary stalls while the secondary delivers: the secondary goes on air after the stall
// time and stays there when the primary comes back; when it stalls in turn while the primary
// delivers, the primary is back within the stall time.
void tst_VideoInput::failoverToLiveStandbyAndBack()
{
    VideoTest::StandinConfig config;
    const auto sources = [](const QString &stateOfP, const QString &stateOfS) {
        return QList<Source> {{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, stateOfP},
            {u"S"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, stateOfS}};
    };
    config.write(sources(u"live"_s, u"live"_s));
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s, u"S"_s);
    input->start();
    QTRY_VERIFY(capture.sequence().contains(u"frame a"_s));
    // The standby is watched from the start: its own receiver, live before it is needed.
    QTRY_COMPARE(events.state().secondaryState, VideoState::Live);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore + 2);

    config.write(sources(u"stalled"_s, u"live"_s));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_log->count(u"Failover from \"P\" to \"S\""_s, "libtez.ndiinput"), 1, 5000);
    QTRY_VERIFY(capture.sequence().contains(u"frame b"_s));
    // Disconnected at the switch, connected again by the first frame of the secondary.
    const QStringList sequence = capture.sequence();
    const qsizetype lastA = sequence.lastIndexOf(u"frame a"_s);
    QCOMPARE(sequence.mid(lastA + 1, 3),
             QStringList({ u"disconnected"_s, u"connected"_s, u"frame b"_s }));
    QTRY_VERIFY(!events.inputEvents.isEmpty() && events.inputEvents.last().payload.connected);
    QTRY_VERIFY(!events.state().primaryOnAir);

    // The primary delivers again: the live secondary stays on air.
    const qint64 primaryBack = capture.now();
    config.write(sources(u"live"_s, u"live"_s));
    QTRY_COMPARE(events.state().primaryState, VideoState::Live);
    QTRY_VERIFY(capture.now() > primaryBack + 1500);
    QVERIFY(!capture.since(primaryBack).contains(u"frame a"_s));

    // The secondary stalls while the primary delivers: back to the primary within the stall time
    // (and the stand-in's 200 ms to read its file).
    const qint64 secondaryStalls = capture.now();
    config.write(sources(u"live"_s, u"stalled"_s));
    QTRY_VERIFY_WITH_TIMEOUT(capture.firstAfter(u"frame a"_s, secondaryStalls) >= 0, 5000);
    const qint64 delay = capture.firstAfter(u"frame a"_s, secondaryStalls) - secondaryStalls;
    QVERIFY2(delay < 2500, qPrintable(QString::number(delay)));
    QCOMPARE(m_log->count(u"Failover from \"S\" to \"P\""_s, "libtez.ndiinput"), 1);
    QTRY_VERIFY(events.state().primaryOnAir);
}

// The two choices arrive one after the other, the secondary's first: it goes on air while no
// primary is chosen, and the primary chosen a moment later takes over once it delivers.
void tst_VideoInput::primaryChosenAfterSecondaryTakesOver()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, u"live"_s },
                   { u"S"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, u"live"_s } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = backend.createInput(0);
    capture.attach(input);
    input->setSource(u"S"_s, false);
    input->start();
    QTRY_VERIFY(capture.sequence().contains(u"frame b"_s));
    QTRY_VERIFY(!events.state().primaryOnAir);

    const qint64 chosen = capture.now();
    input->setSource(u"P"_s, true);
    QTRY_VERIFY_WITH_TIMEOUT(capture.firstAfter(u"frame a"_s, chosen) >= 0, 5000);
    QTRY_VERIFY(events.state().primaryOnAir);
    QCOMPARE(m_log->count(u"Failover from \"S\" to \"P\""_s, "libtez.ndiinput"), 1);
    // And there it stays: a live primary on air is not left for the live secondary.
    const qint64 settled = capture.now();
    QTRY_VERIFY(capture.now() > settled + 1000);
    QVERIFY(!capture.since(settled).contains(u"frame b"_s));
}

void tst_VideoInput::standbyThatCannotDeliverIsNotTaken_data()
{
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<QString>("secondaryConfig"); // its state in the stand-in, or "none"
    QTest::addColumn<int>("expectedState");
    QTest::addColumn<QString>("expectedReason");
    QTest::newRow("listed, never delivers")
        << u"S"_s << u"stalled"_s << int(VideoState::Opening) << QString();
    QTest::newRow("not found") << u"S"_s << u"none"_s << int(VideoState::Failed)
                               << u"not found on the network"_s;
    // Nothing listens on port 1 of loopback: refused at once.
    QTest::newRow("refused stream") << u"rtsp://127.0.0.1:1/live"_s << u"none"_s
                                    << int(VideoState::Failed) << u"Connection refused"_s;
}

// The primary stalls while the standby cannot deliver: the primary stays on air, the window is
// told there is no video (and for how long), and its picture is back as soon as it delivers.
void tst_VideoInput::standbyThatCannotDeliverIsNotTaken()
{
    QFETCH(QString, secondary);
    QFETCH(QString, secondaryConfig);
    QFETCH(int, expectedState);
    QFETCH(QString, expectedReason);
    if (secondary.startsWith(u"rtsp"_s))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot play media source"_s));
    VideoTest::StandinConfig config;
    const auto sources = [&](const QString &stateOfP) {
        QList<Source> list {{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, stateOfP}};
        if (secondaryConfig != u"none"_s)
            list.append({u"S"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, secondaryConfig});
        return list;
    };
    config.write(sources(u"live"_s));
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s, secondary);
    input->start();
    QTRY_VERIFY(capture.sequence().contains(u"frame a"_s));
    QTRY_COMPARE(events.state().output, VideoState::LiveOutput);
    QTRY_COMPARE_WITH_TIMEOUT(events.state().secondaryState, expectedState, 5000);
    QCOMPARE(events.state().secondaryReason, expectedReason);

    const qint64 stalled = capture.now();
    config.write(sources(u"stalled"_s));
    QTRY_COMPARE_WITH_TIMEOUT(events.state().output, VideoState::HoldOutput, 5000);
    VideoState state = events.state();
    QVERIFY(state.primaryOnAir);
    QCOMPARE(state.primaryState, VideoState::Stalled);
    QCOMPARE(state.framesPerSecond, 0.0);
    QTRY_VERIFY(events.state().msSinceLastFrame >= 1500);

    const qint64 back = capture.now();
    config.write(sources(u"live"_s));
    QTRY_VERIFY_WITH_TIMEOUT(capture.firstAfter(u"frame a"_s, back) >= 0, 5000);
    QTRY_COMPARE(events.state().output, VideoState::LiveOutput);
    QVERIFY(events.state().primaryOnAir);
    QCOMPARE(m_log->count(u"Failover from"_s), 0);
    QVERIFY(!capture.since(stalled).contains(u"frame b"_s));
}

// The window learns the input's state on a clock, also when no frame comes at all.
void tst_VideoInput::stateIsPublishedWhetherFramesArriveOrNot()
{
    VideoTest::StandinConfig config;
    config.write({{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, u"stalled"_s}});
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s);
    input->start();
    QTRY_VERIFY_WITH_TIMEOUT(events.states.size() >= 12, 5000);
    // At least four a second: no gap between two states much above a quarter of a second.
    qint64 longestGap = 0;
    for (qsizetype i = 2; i < events.stateTimesMs.size(); ++i)
        longestGap = qMax(longestGap, events.stateTimesMs.at(i) - events.stateTimesMs.at(i - 1));
    QVERIFY2(longestGap <= 300, qPrintable(QString::number(longestGap)));
    VideoState state = events.state();
    QCOMPARE(state.primaryState, VideoState::Opening);
    QCOMPARE(state.secondaryState, VideoState::NotChosen);
    QCOMPARE(state.output, VideoState::HoldOutput);
    QCOMPARE(state.framesPerSecond, 0.0);
    QCOMPARE(state.msSinceLastFrame, qint64(-1));
    QCOMPARE(capture.frames(), 0);

    config.write({{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60}});
    QTRY_VERIFY_WITH_TIMEOUT(events.state().framesPerSecond >= 45, 5000);
    state = events.state();
    QCOMPARE(state.output, VideoState::LiveOutput);
    QCOMPARE(state.primaryState, VideoState::Live);
    QVERIFY2(state.framesPerSecond <= 75, qPrintable(QString::number(state.framesPerSecond)));
    QVERIFY(state.msSinceLastFrame >= 0 && state.msSinceLastFrame < 200);
}

void tst_VideoInput::blackWhileNothingDelivers_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("rate");
    // The last frame's size and rate; the default ones before any frame.
    QTest::newRow("after the source stalls") << u"P"_s << QSize(64, 48) << 60;
    QTest::newRow("no source found") << u"Missing"_s << QSize(1920, 1080) << 30;
}

void tst_VideoInput::blackWhileNothingDelivers()
{
    QFETCH(QString, primary);
    QFETCH(QSize, size);
    QFETCH(int, rate);
    VideoTest::StandinConfig config;
    config.write({{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60}});
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, primary);
    Message<Command::VideoInput> black;
    black.payload.lossOutput = VideoState::BlackOutput;
    CommandSender sender;
    sender.send(black);
    input->start();
    qint64 lost = 0;
    if (primary == u"P"_s) {
        QTRY_VERIFY(capture.sequence().contains(u"frame a"_s));
        // Live: its frames only.
        const qint64 live = capture.firstAfter(u"frame a"_s, 0);
        QTRY_VERIFY(capture.now() > live + 300);
        const QStringList kinds = capture.since(0);
        QVERIFY(!kinds.mid(kinds.indexOf(u"frame a"_s)).contains(u"black"_s));
        lost = capture.now();
        config.write({{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, u"stalled"_s}});
    }
    QTRY_VERIFY_WITH_TIMEOUT(capture.firstAfter(u"black"_s, lost) >= 0, 5000);
    const qint64 firstBlack = capture.firstAfter(u"black"_s, lost);
    QTRY_VERIFY(capture.now() > firstBlack + 2000);
    QCOMPARE(capture.lastSize(), size);
    QCOMPARE(events.state().output, VideoState::BlackOutput);
    // Black frames and nothing else, at the rate.
    const QStringList kinds = capture.since(firstBlack + 500);
    QVERIFY(!kinds.contains(u"frame a"_s));
    const qsizetype perSecond = kinds.count(u"black"_s) * 1000 / (capture.now() - firstBlack - 500);
    QVERIFY2(
        perSecond >= rate / 2 && perSecond <= rate * 3 / 2, qPrintable(QString::number(perSecond)));

    if (primary == u"P"_s) {
        const qint64 back = capture.now();
        config.write({{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60}});
        QTRY_VERIFY_WITH_TIMEOUT(capture.firstAfter(u"frame a"_s, back) >= 0, 5000);
        const qint64 firstA = capture.firstAfter(u"frame a"_s, back);
        QTRY_VERIFY(capture.now() > firstA + 300);
        // From the first frame on (a black one may share its millisecond, before it).
        const QStringList kinds = capture.since(back);
        QVERIFY(!kinds.mid(kinds.indexOf(u"frame a"_s)).contains(u"black"_s));
        QTRY_COMPARE(events.state().output, VideoState::LiveOutput);
    }
}

void tst_VideoInput::operatorCut_data()
{
    QTest::addColumn<QString>("secondaryConfig"); // its state in the stand-in, or "none"
    QTest::addColumn<bool>("switches");
    QTest::newRow("standby live") << u"live"_s << true;
    QTest::newRow("standby not delivering yet") << u"stalled"_s << false;
    QTest::newRow("standby not found") << u"none"_s << false;
}

// A cut finds a live standby already running, and is refused onto one that would leave the
// fixtures without a picture.
void tst_VideoInput::operatorCut()
{
    QFETCH(QString, secondaryConfig);
    QFETCH(bool, switches);
    VideoTest::StandinConfig config;
    QList<Source> sources {{u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60}};
    if (secondaryConfig != u"none"_s)
        sources.append({u"S"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, secondaryConfig});
    config.write(sources);
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s, u"S"_s);
    input->start();
    QTRY_VERIFY(capture.sequence().contains(u"frame a"_s));
    QTRY_VERIFY_WITH_TIMEOUT(events.state().secondaryState != VideoState::NotChosen, 5000);
    if (switches)
        QTRY_COMPARE(events.state().secondaryState, VideoState::Live);

    const qint64 cut = capture.now();
    Message<Command::VideoInput> command;
    command.payload.initiateFailover = true;
    CommandSender sender;
    sender.send(command);
    if (switches) {
        QTRY_VERIFY(capture.firstAfter(u"frame b"_s, cut) >= 0);
        // Pre-rolled: the standby's next frame, not a connection made only now.
        const qint64 latency = capture.firstAfter(u"frame b"_s, cut) - cut;
        QVERIFY2(latency < 500, qPrintable(QString::number(latency)));
        QCOMPARE(m_log->count(u"Failover from \"P\" to \"S\""_s), 1);
        QTRY_VERIFY(!events.state().primaryOnAir);
    } else {
        QTRY_COMPARE(m_log->count(u"Failover ignored, new source not available"_s), 1);
        QTRY_VERIFY(capture.now() > cut + 500);
        QCOMPARE(m_log->count(u"Failover from"_s), 0);
        QVERIFY(!capture.since(cut).contains(u"frame b"_s));
        QVERIFY(events.state().primaryOnAir);
    }
}

void tst_VideoInput::primaryNotListed()
{
    VideoTest::StandinConfig config;
    config.write({{u"P"_s, u"10.0.0.1:1"_s}});
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"Missing"_s);
    input->start();
    // The runtime lists other sources, so after the stall time it counts as not found.
    QTRY_COMPARE_WITH_TIMEOUT(events.state().primaryState, VideoState::Failed, 5000);
    QCOMPARE(events.state().primaryReason, u"not found on the network"_s);
    QCOMPARE(m_log->count(u"source info does not contain \"Missing\""_s), 1);
    QCOMPARE(m_log->count(u"Connecting to NDI source:"_s), 0);
    QVERIFY(!input->isConnected());
    QCOMPARE(capture.frames(), 0);
}

void tst_VideoInput::setSourceWithStoredName()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s }, { u"S"_s, u"10.0.0.2:1"_s, u"b"_s } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s, u"S"_s);
    input->start();
    QTRY_VERIFY(!events.inputEvents.isEmpty() && events.inputEvents.last().payload.connected);
    QTRY_COMPARE(m_log->count(u"Connecting to NDI source:"_s), 2);
    const qsizetype published = events.inputEvents.size();

    input->setSource(u"P"_s, true);
    input->setSource(u"S"_s, false);
    const int frames = capture.frames();
    QTRY_VERIFY(capture.frames() >= frames + 3);
    QCOMPARE(events.inputEvents.size(), published);
    QCOMPARE(m_log->count(u"Connecting to NDI source:"_s), 2);

    // A new secondary while the primary is on air: the primary's receiver is left alone.
    input->setSource(u"T"_s, false);
    QTRY_COMPARE(events.inputEvents.size(), published + 1);
    QCOMPARE(events.inputEvents.last().payload.secondarySource, u"T"_s);
    const int later = capture.frames();
    QTRY_VERIFY(capture.frames() >= later + 3);
    QCOMPARE(m_log->count(u"Connecting to NDI source: \"P\""_s), 1);
    QCOMPARE(capture.sequence().count(u"disconnected"_s), 0);
}

void tst_VideoInput::commands_data()
{
    QTest::addColumn<qint32>("action");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("failover");
    QTest::addColumn<bool>("expectConnected");
    QTest::addColumn<QString>("expectPrimary");
    QTest::addColumn<QString>("expectSecondary");
    QTest::addColumn<bool>("expectFailover");
    QTest::newRow("apply sets both names") << qint32(Action::Apply) << false << false << false
                                           << u"P"_s << u"S"_s << false;
    QTest::newRow("other action applies connected only")
            << qint32(Action::Added) << true << true << true << QString() << QString() << false;
    // The failover itself marks the input disconnected.
    QTest::newRow("apply with failover") << qint32(Action::Apply) << true << true << false << u"P"_s
                                         << u"S"_s << true;
}

void tst_VideoInput::commands()
{
    QFETCH(qint32, action);
    QFETCH(bool, connected);
    QFETCH(bool, failover);
    QFETCH(bool, expectConnected);
    QFETCH(QString, expectPrimary);
    QFETCH(QString, expectSecondary);
    QFETCH(bool, expectFailover);
    VideoTest::StandinConfig config;
    VideoTest::EventRecorder events;
    VideoInput input(0);
    input.setSourceInfo({ { u"P"_s, { u"P"_s, u"10.0.0.1:1"_s } },
                          { u"S"_s, { u"S"_s, u"10.0.0.2:1"_s } } });

    Message<Command::VideoInput> command;
    command.header.action = action;
    command.payload.inputIndex = 7; // not compared with the input's own
    command.payload.connected = connected;
    command.payload.primarySource = u"P"_s;
    command.payload.secondarySource = u"S"_s;
    command.payload.initiateFailover = failover;
    CommandSender sender;
    sender.send(command);

    QTRY_COMPARE(input.isConnected(), expectConnected);
    input.serializeState();
    QTRY_VERIFY(!events.inputEvents.isEmpty());
    const auto &state = events.inputEvents.last().payload;
    QCOMPARE(state.inputIndex, 0);
    QCOMPARE(state.backendType, u"ndi"_s);
    QCOMPARE(state.connected, expectConnected);
    QCOMPARE(state.primarySource, expectPrimary);
    QCOMPARE(state.secondarySource, expectSecondary);
    QCOMPARE(m_log->count(u"Failover from \"P\" to \"S\""_s), expectFailover ? 1 : 0);
}

void tst_VideoInput::destroyedWhileFramesHeld_data()
{
    QTest::addColumn<bool>("releaseInWorker");
    QTest::newRow("released here") << false;
    QTest::newRow("released in a worker") << true;
}

void tst_VideoInput::destroyedWhileFramesHeld()
{
    QFETCH(bool, releaseInWorker);
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 200 } });
    CaptureRecorder capture(CaptureRecorder::Keep::Last, 4);
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s);
    input->start();
    QTRY_VERIFY(capture.frames() >= 8);

    // While capturing, with frames held and returns still queued to the input.
    delete input;
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore + 4);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore + 1);

    QList<VideoFrame> frames = capture.takeHeld();
    QCOMPARE(frames.first().image.pixel(1, 2), qRgba(0, 2, 1, 255));
    if (releaseInWorker) {
        std::unique_ptr<QThread> worker(
                QThread::create([held = std::move(frames)]() mutable { held.clear(); }));
        worker->start();
        QVERIFY(worker->wait(5000));
    } else {
        frames.clear();
    }
    // With the input gone, the last holder returns the buffer itself.
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore);
}

// A consumer of frames that takes longer than the destructor's first wait: the capture thread
// must be let finish, not killed in the middle of the consumer (which would leave it half done).
void tst_VideoInput::destroyedWhileConsumerIsBusy()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 200 } });
    CaptureRecorder capture;
    NdiBackend backend;
    VideoInput *input = makeInput(backend, 0, capture, u"P"_s);
    std::atomic<int> entered = 0;
    std::atomic<int> finished = 0;
    QObject context;
    connect(
            input, &VideoInput::gotVideoFrame, &context,
            [&](const VideoFrame &) {
                if (entered++ > 0)
                    return;
                QThread::msleep(800);
                ++finished;
            },
            Qt::DirectConnection);
    input->start();
    QTRY_VERIFY(entered > 0);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^receive loop is still busy"_s));
    delete input;
    QCOMPARE(finished.load(), 1);
    QCOMPARE(m_log->count(u"terminat"_s), 0);
}

QTEST_GUILESS_MAIN(tst_VideoInput)
#include "tst_videoinput.moc"
