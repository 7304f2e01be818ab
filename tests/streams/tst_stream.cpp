#include <QLoggingCategory>
#include <QMutex>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/output/outputcontrol.h>
#include <libtez/streams/stream.h>
#include <libtez/video/videoinput.h>

#include <support/callbackconsumer.h>
#include <support/idleinput.h>

using namespace Qt::StringLiterals;
using TestSupport::IdleInput;
using namespace MessageCatalog;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

class Commands : public Publisher<Command>
{
public:
    void test(const QString &name)
    {
        Message<Command::Output> message;
        message.payload.setTest = true;
        message.payload.test = name;
        publish(message);
    }
    void freeze(bool on)
    {
        Message<Command::Output> message;
        message.payload.setFreeze = true;
        message.payload.freeze = on;
        publish(message);
    }
};

class OwnClockEvents : public QObject, public Subscriber<Event>
{
public:
    OwnClockEvents() { subscribe<Event::Output>(this, &OwnClockEvents::onOutput); }
    QList<bool> ownClock;

private:
    void onOutput(const Message<Event::Output> &message)
    {
        if (ownClock.isEmpty() || ownClock.constLast() != message.payload.ownClock)
            ownClock.append(message.payload.ownClock);
    }
};

// What the stream handed the pool, in order: frames are told apart by the blue of their first
// pixel, 0 for a send without a picture (a tick).
struct Sent
{
    SteadyClock::time_point at;
    int blue = 0;
    bool frozenCopy = false;
};

class Recorder
{
public:
    void record(const VideoFrame &frame, const uchar *liveBits)
    {
        const QMutexLocker locker(&m_mutex);
        const int blue = frame.image.isNull() ? 0 : qBlue(frame.image.pixel(0, 0));
        m_sent.push_back({ SteadyClock::now(), blue,
                           !frame.image.isNull() && frame.image.constBits() != liveBits });
    }
    std::vector<Sent> sent() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_sent;
    }
    qsizetype ticks() const
    {
        const auto all = sent();
        return std::count_if(all.begin(), all.end(), [](const Sent &s) { return s.blue == 0; });
    }
    void clear()
    {
        const QMutexLocker locker(&m_mutex);
        m_sent.clear();
    }

private:
    mutable QMutex m_mutex;
    std::vector<Sent> m_sent;
};

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

VideoFrame frameOf(int blue)
{
    VideoFrame frame;
    frame.image = QImage(16, 8, QImage::Format_ARGB32);
    frame.image.fill(qRgb(0x10, 0x20, blue));
    return frame;
}

} // namespace

/// A stream's frame path with the output controls: freeze, and the own clock that keeps the
/// fixtures fed while no frames come.
class tst_Stream : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ownClockOnlyWithSomethingToShow();
    void ownClockTakesOverAndHandsBack();
    void freezeHoldsACopyOfOneFrame();

private:
    void deliver(const VideoFrame &frame);

    std::unique_ptr<IdleInput> m_input;
    std::unique_ptr<OutputControl> m_control;
    Stream *m_stream = nullptr; // deletes itself with the input's thread
    Recorder m_recorder;
    Commands m_commands;
    // The live frame last handed in, to tell the frozen copy from it.
    std::atomic<const uchar *> m_liveBits = nullptr;
    CallbackConsumer m_consumer { [this](const VideoFrame &frame, const OutputFrame &) {
        m_recorder.record(frame, m_liveBits.load());
    } };
};

void tst_Stream::initTestCase()
{
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
}

void tst_Stream::init()
{
    m_recorder.clear();
    m_control = std::make_unique<OutputControl>();
    m_input = std::make_unique<IdleInput>();
    m_input->start();
    m_stream = new Stream(m_input.get(), &m_consumer, m_control.get());
    connect(m_stream, &Stream::ownClockChanged, m_control.get(), &OutputControl::setOwnClock);
    QMetaObject::invokeMethod(m_stream, &Stream::start);
}

void tst_Stream::cleanup()
{
    m_input.reset();
    m_control.reset();
}

void tst_Stream::deliver(const VideoFrame &frame)
{
    m_liveBits = frame.image.constBits();
    QMetaObject::invokeMethod(m_stream,
                              [stream = m_stream, frame] { stream->updateVideoFrame(frame); });
}

// No frames and nothing set: nothing to send, as ever. A test pattern set: the own clock sends.
void tst_Stream::ownClockOnlyWithSomethingToShow()
{
    OwnClockEvents events;
    QTest::qWait(300);
    QCOMPARE(m_recorder.sent().size(), 0u);
    QVERIFY(events.ownClock.isEmpty());

    m_commands.test(u"white"_s);
    QTRY_COMPARE(events.ownClock, QList<bool>({ false, true }));
    QTRY_VERIFY(m_recorder.ticks() >= 3);
    m_commands.test(u"off"_s);
    QTRY_COMPARE(events.ownClock, QList<bool>({ false, true, false }));
}

// Without frames the own clock sends at about 30 fps; the first frame takes over at once and no
// tick comes between frames; when they stop, the own clock takes over again.
void tst_Stream::ownClockTakesOverAndHandsBack()
{
    OwnClockEvents events;
    m_commands.test(u"grid"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_recorder.ticks() >= 16, 5000);
    QTRY_COMPARE(events.ownClock.constLast(), true);
    std::vector<Sent> ticks = m_recorder.sent();
    std::vector<double> intervalsMs;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        intervalsMs.push_back(millisecondsBetween(ticks[i - 1].at, ticks[i].at));
    std::sort(intervalsMs.begin(), intervalsMs.end());
    const double median = intervalsMs[intervalsMs.size() / 2];
    QVERIFY2(median > 25 && median < 45, qPrintable(u"median tick interval %1 ms"_s.arg(median)));

    // Frames at 60 fps for a while.
    m_recorder.clear();
    int next = 1;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    connect(&feeder, &QTimer::timeout, this, [this, &next] { deliver(frameOf(next++)); });
    feeder.start(16);
    QTRY_VERIFY_WITH_TIMEOUT(next > 40, 5000);
    QTRY_COMPARE(events.ownClock.constLast(), false);
    feeder.stop();
    QTRY_VERIFY(m_recorder.ticks() >= 3);
    QTRY_COMPARE(events.ownClock.constLast(), true);

    // In order, each once; a tick only once frames have been away for the own clock's wait.
    const std::vector<Sent> sent = m_recorder.sent();
    int lastFrame = 0;
    SteadyClock::time_point lastFrameAt;
    for (const Sent &s : sent) {
        if (s.blue != 0) {
            QCOMPARE(s.blue, lastFrame + 1);
            lastFrame = s.blue;
            lastFrameAt = s.at;
            continue;
        }
        if (lastFrame == 0)
            continue; // a tick still under way when the frames began
        QVERIFY2(s.at - lastFrameAt >= Stream::kOwnClockAfter - 5ms,
                 qPrintable(u"a tick %1 ms after frame %2"_s
                                    .arg(millisecondsBetween(lastFrameAt, s.at))
                                    .arg(lastFrame)));
    }
    QCOMPARE(lastFrame, next - 1);
}

// Freeze keeps the first frame after it was set, as a copy of its own, in place of every live
// frame (and, while none come, on the own clock); after it, live frames again.
void tst_Stream::freezeHoldsACopyOfOneFrame()
{
    deliver(frameOf(1));
    QTRY_COMPARE(m_recorder.sent().size(), 1u);
    m_commands.freeze(true);
    for (int blue = 2; blue <= 4; ++blue)
        deliver(frameOf(blue));
    // And the own clock's ticks with the frozen picture, once the frames stay away.
    QTRY_VERIFY(m_recorder.sent().size() >= 6u);
    std::vector<Sent> sent = m_recorder.sent();
    for (std::size_t i = 1; i < sent.size(); ++i) {
        QCOMPARE(sent[i].blue, 2);
        QVERIFY(sent[i].frozenCopy);
    }
    QVERIFY(!sent[0].frozenCopy);

    m_commands.freeze(false);
    m_recorder.clear();
    deliver(frameOf(5));
    QTRY_COMPARE(m_recorder.sent().size(), 1u);
    QCOMPARE(m_recorder.sent().front().blue, 5);
    QVERIFY(!m_recorder.sent().front().frozenCopy);
}

QTEST_GUILESS_MAIN(tst_Stream)
#include "tst_stream.moc"
