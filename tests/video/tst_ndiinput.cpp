#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QVideoFrameFormat>

#include <atomic>
#include <memory>

#include <ndi-standin/ndistandin.h>

#include <libtez/messaging/publisher.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/ndiinput.h>

#include "videotestsupport.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using VideoTest::Source;

namespace {

// What an input hands out in its own thread, in order: "frame a" / "frame b" (by the pattern
// of the frame), "connected", "disconnected". Keeps the first or the last frames it sees.
class CaptureRecorder
{
public:
    // None only counts frames and notes the sequence. First keeps the earliest frames up to the
    // count, Last a sliding window of the latest. Each kept frame holds on to its runtime buffer.
    enum class Keep { None, First, Last };

    explicit CaptureRecorder(Keep keep = Keep::None, int count = 0) : m_keep(keep), m_count(count)
    {
    }

    void attach(VideoInput *input)
    {
        // The direct connection runs the lambda in the thread that emits, so a frame is noted
        // before the input goes on to the next one. The test thread reads the same members, hence
        // the lock.
        QObject::connect(
                input, &VideoInput::gotVideoFrame, &m_context,
                [this](const VideoFrame &frame) {
                    const QMutexLocker locker(&m_mutex);
                    // The first byte is the blue of the top left pixel: 0 in pattern a, 255 in
                    // pattern b.
                    m_sequence.append(frame.image.constBits()[0] == 0 ? u"frame a"_s
                                                                      : u"frame b"_s);
                    ++m_frames;
                    if (m_keep == Keep::First && m_held.size() < m_count)
                        m_held.append(frame);
                    if (m_keep == Keep::Last) {
                        // The new frame goes in before the oldest goes out. With a count of 4, the
                        // fifth frame drops the first, and that release happens right here in the
                        // capture thread.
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
                },
                Qt::DirectConnection);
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
        // Switched off under the same lock that empties the list, so no frame can slip in
        // afterwards and keep a buffer out unnoticed.
        m_keep = Keep::None;
        return std::exchange(m_held, {});
    }

private:
    // Receiver object of both connections; they end when it is destroyed. The tests declare the
    // recorder before the backend, so it outlives the backend.
    QObject m_context;
    mutable QMutex m_mutex;
    Keep m_keep;
    int m_count;
    int m_frames = 0;
    QStringList m_sequence;
    QList<VideoFrame> m_held;
};

class CommandSender : public Publisher<Command>
{
public:
    void send(const Message<Command::VideoInput> &message) { publish(message); }
};

// Attaches the recorder before any source is set, so that nothing the input emits is missed. The
// input is returned unstarted, and the caller calls start() when the rest of the test is ready.
NdiInput *makeInput(NdiBackend &backend, int index, CaptureRecorder &capture,
                    const QString &primary, const QString &secondary = QString())
{
    auto *input = qobject_cast<NdiInput *>(backend.createInput(index));
    capture.attach(input);
    input->setSource(primary, true);
    if (!secondary.isEmpty())
        input->setSource(secondary, false);
    return input;
}

// The runtime remembers just the receiver created last, so this is meaningful while the test has a
// single input connecting.
QString receiverName()
{
    char name[64];
    vendrel_standin_last_receiver_name(name, sizeof name);
    return QString::fromUtf8(name);
}

} // namespace

/// The receiver of network video against the stand-in runtime: frames, failover, commands and
/// the return of buffers however late they are released.
class tst_NdiInput : public QObject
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
    void failoverOnPrimaryStallOnly();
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

void tst_NdiInput::initTestCase()
{
    // Most of what the input does shows only in its debug lines.
    QLoggingCategory::setFilterRules(u"libtez.ndiinput.debug=true"_s);
}

void tst_NdiInput::init()
{
    // The old recorder must be gone before the next one is made; a plain assignment would
    // construct the new one while the old one still lives.
    m_log.reset();
    m_log = std::make_unique<VideoTest::LogRecorder>();
    // Baselines instead of zero: the counters belong to the whole process, and each test answers
    // only for what it adds.
    m_buffersBefore = vendrel_standin_outstanding_buffers();
    m_receiversBefore = vendrel_standin_receiver_count();
}

void tst_NdiInput::cleanup()
{
    // Moved into a local so that the recorder ends with this function even when a failing
    // comparison returns early.
    const std::unique_ptr<VideoTest::LogRecorder> log = std::move(m_log);
    // Every buffer back, every receiver gone, and never a frame to a wrong receiver.
    QTRY_COMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore);
    QTRY_COMPARE(vendrel_standin_receiver_count(), m_receiversBefore);
    QCOMPARE(log->count(QString(), "ndistandin"), 0);
}

void tst_NdiInput::frameWrapsRuntimeBuffer_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The receiver's name counts from 1 while the index counts from 0.
    QTest::newRow("input 0") << 0 << u"TEZ Input 1"_s;
    QTest::newRow("input 1") << 1 << u"TEZ Input 2"_s;
}

void tst_NdiInput::frameWrapsRuntimeBuffer()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    VideoTest::StandinConfig config;
    // Larger than 256 in both directions, so that the pattern wraps and swapped axes or a wrong
    // line length would show in the pixels below.
    config.write({ { u"P"_s, u"10.0.0.1:5961"_s, u"a"_s, 300, 260 } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture(CaptureRecorder::Keep::First, 1);
    NdiBackend backend;
    NdiInput *input = makeInput(backend, index, capture, u"P"_s);
    input->start();

    QTRY_COMPARE(capture.heldCount(), 1);
    QCOMPARE(receiverName(), name);
    // Keeps the buffer out for the rest of the test, as the check for an outstanding buffer needs.
    // It is declared after the backend and so released before the backend goes.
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
    // Blue is x modulo 256, green is y modulo 256, and red is 16 times the column block plus the
    // row block. For x 256 and y 10 that gives blue 0, green 10, red 16; for 299 and 259 it gives
    // blue 43, green 3, red 17.
    QCOMPARE(frame.image.pixel(256, 10), qRgba(16, 10, 0, 255));
    QCOMPARE(frame.image.pixel(299, 259), qRgba(17, 3, 43, 255));

    QTRY_VERIFY(events.frames > 0);
    // A reference into the latest preview: it is used only up to the next QTRY, which may process
    // events and bring in a newer one.
    const auto &preview = events.lastFrame->payload;
    QCOMPARE(preview.inputIndex, index);
    QVERIFY(preview.primaryActive);
    QCOMPARE(preview.frame.pixelFormat(), QVideoFrameFormat::Format_RGBX8888);
    QCOMPARE(preview.frame.size(), QSize(300, 260));

    QTRY_VERIFY(input->isConnected());
    QCOMPARE(m_log->count(u"Connecting to NDI source: \"P\" at \"10.0.0.1:5961\""_s,
                          "libtez.ndiinput"),
             1);
    QCOMPARE(m_log->count(u"Connected to NDI stream \"P\""_s, "libtez.ndiinput"), 1);
}

void tst_NdiInput::heldFrameReturnsWhereReleased()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:5961"_s } });
    CaptureRecorder capture(CaptureRecorder::Keep::First, 1);
    NdiBackend backend;
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s);
    input->start();
    QTRY_COMPARE(capture.heldCount(), 1);

    input->requestInterruption();
    // Compared at once below, without QTRY: when the thread has finished, the buffers nobody holds
    // must already be back.
    QVERIFY(input->wait(5000));
    // Only the held frame stays out, and its receiver with it.
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore + 1);
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore + 1);

    // The list moves into the closure, so the worker has the last reference and clear() releases
    // the frame in that thread. The lambda is mutable because clear() changes its captured list.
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
void tst_NdiInput::previewWaitsForItsConsumer()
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
            // Takes the recorder's lock while holding this one. The recorder never takes this
            // lock, so the two cannot block each other.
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
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s);
    QThread consumerThread;
    auto *consumer = new Consumer(capture); // deleted when its thread finishes
    consumer->moveToThread(&consumerThread);
    // The consumer lives in that thread and has no parent, so its deletion is tied to the end of
    // the thread.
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
    // Starts with no permits, so acquire() blocks the consumer's event loop until the release
    // below. The call is queued because the consumer lives in another thread.
    QSemaphore stalled;
    QMetaObject::invokeMethod(consumer, [&stalled] { stalled.acquire(); });
    QTRY_VERIFY(capture.frames() >= before + 12);
    stalled.release();
    // One delivery may already have come in since the release. That does no harm, as three more
    // are awaited from whatever number is read here.
    const qsizetype atRelease = deliveries().size();
    QTRY_VERIFY(deliveries().size() >= atRelease + 3);

    input->requestInterruption();
    QVERIFY(input->wait(5000));
    // Copied after the input has stopped and before the consumer's thread quits: the consumer is
    // deleted with its thread, and deliveries() would then read a dead object.
    const QList<int> counts = deliveries();
    consumerThread.quit();
    QVERIFY(consumerThread.wait(5000));
    // Strictly rising counts are required: 5, 6, 19 passes, while 5, 19, 19 would mean that two
    // previews had been waiting together.
    for (qsizetype i = 1; i < counts.size(); ++i)
        QVERIFY2(counts.at(i) > counts.at(i - 1), qPrintable(u"delivery %1"_s.arg(i)));
}

void tst_NdiInput::failoverOnPrimaryStallOnly()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s }, { u"S"_s, u"10.0.0.2:1"_s, u"b"_s } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s, u"S"_s);
    input->start();
    QTRY_VERIFY(capture.sequence().contains(u"frame a"_s));

    // The primary stays listed and merely stops delivering, so it is the missing frames and not
    // the listing that must trigger the switch.
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, u"stalled"_s },
                   { u"S"_s, u"10.0.0.2:1"_s, u"b"_s } });
    QTRY_COMPARE(m_log->count(u"Failover from \"P\" to \"S\""_s, "libtez.ndiinput"), 1);
    QTRY_VERIFY(capture.sequence().contains(u"frame b"_s));
    // Disconnected at the switch, connected again by the first frame of the secondary.
    const QStringList sequence = capture.sequence();
    const qsizetype lastA = sequence.lastIndexOf(u"frame a"_s);
    // The three entries after the last frame of the primary must follow in exactly this order,
    // with no frame of either source between the two state changes.
    QCOMPARE(sequence.mid(lastA + 1, 3),
             QStringList({ u"disconnected"_s, u"connected"_s, u"frame b"_s }));
    QTRY_VERIFY(!events.inputEvents.isEmpty() && events.inputEvents.last().payload.connected);

    // The secondary stalls with the primary live again: no switch back on a stall.
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s },
                   { u"S"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, u"stalled"_s } });
    // Time is measured in captures that ran out without a frame, not in milliseconds, so the input
    // has really gone through that many empty waits on a slow machine too.
    const int64_t timeouts = vendrel_standin_capture_timeouts();
    QTRY_VERIFY(vendrel_standin_capture_timeouts() >= timeouts + 15);
    QCOMPARE(m_log->count(u"Failover from"_s), 1);
    const QStringList later = capture.sequence();
    // Searches from the first frame of the secondary onwards; -1 means that no frame of the
    // primary came after it, although the primary is live again.
    QCOMPARE(later.indexOf(u"frame a"_s, later.indexOf(u"frame b"_s)), -1);
    // A stall on its own does not mark the input disconnected; only the switch did that earlier.
    QVERIFY(input->isConnected());
}

void tst_NdiInput::primaryNotListed()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s } });
    CaptureRecorder capture;
    NdiBackend backend;
    // The input has no secondary, and its only name is not in the listing. It must keep trying
    // without ever opening a connection.
    NdiInput *input = makeInput(backend, 0, capture, u"Missing"_s);
    input->start();
    // Once the backend lists its sources, on every turn of the loop.
    QTRY_VERIFY(m_log->count(u"Failover ignored, new source not available"_s) >= 3);
    QVERIFY(m_log->count(u"source info does not contain \"Missing\""_s) >= 3);
    QCOMPARE(m_log->count(u"Connecting to NDI source:"_s), 0);
    QVERIFY(!input->isConnected());
    QCOMPARE(capture.frames(), 0);
}

void tst_NdiInput::setSourceWithStoredName()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s }, { u"S"_s, u"10.0.0.2:1"_s, u"b"_s } });
    VideoTest::EventRecorder events;
    CaptureRecorder capture;
    NdiBackend backend;
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s, u"S"_s);
    input->start();
    QTRY_VERIFY(!events.inputEvents.isEmpty() && events.inputEvents.last().payload.connected);
    // Taken once the connection is established, so that the state messages of the start do not
    // count as reactions to the calls below.
    const qsizetype published = events.inputEvents.size();
    const int connects = m_log->count(u"Connecting to NDI source:"_s);

    input->setSource(u"P"_s, true);
    input->setSource(u"S"_s, false);
    // Three more frames prove that the capture loop has gone on after the two calls, so a
    // reconnect would have had time to show in the log.
    const int frames = capture.frames();
    QTRY_VERIFY(capture.frames() >= frames + 3);
    QCOMPARE(events.inputEvents.size(), published);
    QCOMPARE(m_log->count(u"Connecting to NDI source:"_s), connects);

    // A new secondary while the primary is selected: the receiver connects to the primary again.
    input->setSource(u"T"_s, false);
    // The baseline counts connections to any source and this one those to P. The sum fits because
    // the earlier connections went to P as well.
    QTRY_COMPARE(m_log->count(u"Connecting to NDI source: \"P\""_s), connects + 1);
    QTRY_COMPARE(events.inputEvents.size(), published + 1);
    QCOMPARE(events.inputEvents.last().payload.secondarySource, u"T"_s);
}

void tst_NdiInput::commands_data()
{
    QTest::addColumn<qint32>("action");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("failover");
    QTest::addColumn<bool>("expectConnected");
    QTest::addColumn<QString>("expectPrimary");
    QTest::addColumn<QString>("expectSecondary");
    QTest::addColumn<bool>("expectFailover");
    // Names are taken from the command without a failover, and the connected flag stays as sent.
    QTest::newRow("apply sets both names") << qint32(Action::Apply) << false << false << false
                                           << u"P"_s << u"S"_s << false;
    // Any names and the failover flag in the command are left aside here: the names stay empty and
    // no switch is logged, although the command asks for one.
    QTest::newRow("other action applies connected only")
            << qint32(Action::Added) << true << true << true << QString() << QString() << false;
    // The failover itself marks the input disconnected.
    QTest::newRow("apply with failover") << qint32(Action::Apply) << true << true << false << u"P"_s
                                         << u"S"_s << true;
}

void tst_NdiInput::commands()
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
    // Built without a backend and never started, so there is no capture thread. The source table,
    // which a failover needs to find S, is handed over directly.
    NdiInput input(0);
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
    // Publishes the current state on request. The last message is the one examined, since handling
    // the command may have published one already.
    input.serializeState();
    QTRY_VERIFY(!events.inputEvents.isEmpty());
    const auto &state = events.inputEvents.last().payload;
    QCOMPARE(state.inputIndex, 0);
    QCOMPARE(state.backendType, u"ndi"_s);
    QCOMPARE(state.connected, expectConnected);
    // The failover changes which source is selected, not the stored names: P stays primary and S
    // secondary in that row too.
    QCOMPARE(state.primarySource, expectPrimary);
    QCOMPARE(state.secondarySource, expectSecondary);
    QCOMPARE(m_log->count(u"Failover from \"P\" to \"S\""_s), expectFailover ? 1 : 0);
}

void tst_NdiInput::destroyedWhileFramesHeld_data()
{
    QTest::addColumn<bool>("releaseInWorker");
    QTest::newRow("released here") << false;
    QTest::newRow("released in a worker") << true;
}

void tst_NdiInput::destroyedWhileFramesHeld()
{
    QFETCH(bool, releaseInWorker);
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 200 } });
    CaptureRecorder capture(CaptureRecorder::Keep::Last, 4);
    NdiBackend backend;
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s);
    input->start();
    // With a window of 4, eight frames mean that at least four have already been dropped by the
    // recorder and are on their way back to the runtime.
    QTRY_VERIFY(capture.frames() >= 8);

    // While capturing, with frames held and returns still queued to the input.
    delete input;
    // Exactly the four held frames remain out. Returns that were still queued must have been
    // carried out by the destructor, or the count would be higher.
    QCOMPARE(vendrel_standin_outstanding_buffers(), m_buffersBefore + 4);
    // The held frames share the one receiver they came from, which has to survive the input
    // because buffers are given back through it.
    QCOMPARE(vendrel_standin_receiver_count(), m_receiversBefore + 1);

    QList<VideoFrame> frames = capture.takeHeld();
    // The pixels must still be readable after the input is gone: x 1 and y 2 give blue 1, green 2,
    // red 0.
    QCOMPARE(frames.first().image.pixel(1, 2), qRgba(0, 2, 1, 255));
    if (releaseInWorker) {
        // Moves the list so that no reference remains in this thread and the release really takes
        // place in the worker.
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
void tst_NdiInput::destroyedWhileConsumerIsBusy()
{
    VideoTest::StandinConfig config;
    config.write({ { u"P"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 200 } });
    CaptureRecorder capture;
    NdiBackend backend;
    NdiInput *input = makeInput(backend, 0, capture, u"P"_s);
    // Atomic because the capture thread writes them while the test thread reads.
    std::atomic<int> entered = 0;
    std::atomic<int> finished = 0;
    QObject context;
    connect(
            input, &VideoInput::gotVideoFrame, &context,
            [&](const VideoFrame &) {
                // Only the first frame is slow. Later ones return at once, so the destructor has a
                // single long call to wait for.
                if (entered++ > 0)
                    return;
                QThread::msleep(800);
                ++finished;
            },
            Qt::DirectConnection);
    input->start();
    QTRY_VERIFY(entered > 0);

    // The warning is expected: it shows that the first wait did run out. QTest fails the test if
    // the message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^receive loop is still busy"_s));
    delete input;
    // Read straight after the delete: the slow call must have run to its end before the destructor
    // returned.
    QCOMPARE(finished.load(), 1);
    QCOMPARE(m_log->count(u"terminat"_s), 0);
}

QTEST_GUILESS_MAIN(tst_NdiInput)
#include "tst_ndiinput.moc"
