/*
 * Checks when streams may run: a StreamController goes through a warm-up before it announces
 * startingStreams, and a Stream has to be started before it processes frames. The controller tests
 * count signals with spies and either fire the warm-up's timers by hand or let them run. The
 * stream test posts its calls to the stream's thread and counts the results in atomics. Each test
 * builds its own objects, so they share only the logging filter.
 */
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <atomic>

#include <libtez/streams/stream.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/video/videoinput.h>

#include <support/callbackconsumer.h>
#include <support/idleinput.h>

using namespace Qt::StringLiterals;
using TestSupport::IdleInput;

namespace {

} // namespace

class tst_StreamController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startAndStopTwice();
    void warmupStartsStreams_data();
    void warmupStartsStreams();
    void stopDuringWarmupKeepsStreamsOff();
    void streamDropsFramesUntilStarted();
};

void tst_StreamController::initTestCase()
{
    // startAndStopTwice() expects debug messages, and QTest fails a test whose ignoreMessage()
    // finds no match, so this category's debug output has to be on.
    QLoggingCategory::setFilterRules(u"libtez.streamcontrol.debug=true"_s);
}

void tst_StreamController::startAndStopTwice()
{
    StreamController controller;
    QSignalSpy resets(&controller, &StreamController::resetFixtureStatusData);
    // An expected message has to be registered before the call that logs it.
    QTest::ignoreMessage(QtDebugMsg, "StreamController::stop() called, but is already Stopped");
    controller.stop();
    controller.start();
    QTest::ignoreMessage(QtDebugMsg, "StreamController::start() called, but state is not Stopped");
    controller.start();
    // Neither the stop() while stopped nor the second start() emitted anything: the one reset
    // belongs to the first start().
    QCOMPARE(resets.size(), 1);
    QCOMPARE(controller.state(), StreamController::WarmingUp);
}

// The first column is how many status answers arrive during the warm-up, the second whether the
// limit timer is the one made to run out first.
void tst_StreamController::warmupStartsStreams_data()
{
    QTest::addColumn<int>("statusAnswers");
    QTest::addColumn<bool>("byTheLimit");
    QTest::newRow("quiet fixtures: after the warm-up") << 0 << false;
    QTest::newRow("status answers: pushed back, then after the warm-up") << 3 << false;
    QTest::newRow("status answers without end: by the limit") << 3 << true;
}

// The warm-up's rules read off its two timers, driven by hand: no wall-clock margin decides.
void tst_StreamController::warmupStartsStreams()
{
    QFETCH(int, statusAnswers);
    QFETCH(bool, byTheLimit);
    StreamController controller;
    auto *warmup = controller.findChild<QTimer *>(u"warmupTimer"_s);
    auto *limit = controller.findChild<QTimer *>(u"warmupLimitTimer"_s);
    // findChild() gives null for a name that does not match, so a renamed timer fails here instead
    // of crashing below.
    QVERIFY(warmup && limit);
    QSignalSpy requests(&controller, &StreamController::initializeFixtureStatusData);
    QSignalSpy started(&controller, &StreamController::startingStreams);

    controller.start();
    QVERIFY(warmup->isActive() && warmup->isSingleShot());
    QCOMPARE(warmup->interval(), StreamController::kWarmupMs);
    QVERIFY(limit->isActive() && limit->isSingleShot());
    QCOMPARE(limit->interval(), 20);
    QCOMPARE(StreamController::kWarmupLimitMs, 20);

    // Every status answer pushes the end back by 2 ms from now; the limit stays as it was.
    for (int i = 0; i < statusAnswers; ++i) {
        controller.resetWarmupTimer();
        QVERIFY(warmup->isActive());
        QCOMPARE(warmup->interval(), 2);
        QCOMPARE(limit->interval(), 20);
        QVERIFY(limit->isActive());
    }
    // No event loop has run since start(), so neither timer can have fired yet, however slow the
    // machine.
    QCOMPARE(started.size(), 0);
    QCOMPARE(controller.state(), StreamController::WarmingUp);

    // Whichever timer runs out first starts the streams, once.
    QTimer *first = byTheLimit ? limit : warmup;
    QTimer *second = byTheLimit ? warmup : limit;
    // With the other timer stopped there is one possible cause for the start, and an interval of 0
    // fires it on the next pass of the event loop.
    second->stop();
    first->start(0);
    QTRY_COMPARE(started.size(), 1);
    QCOMPARE(controller.state(), StreamController::Running);
    // The loser fires too. A single-shot timer turns inactive when it times out, so the wait ends
    // after its timeout and the count must still be 1.
    second->start(0);
    QTRY_VERIFY(!second->isActive());
    QCOMPARE(started.size(), 1);
    // A late answer no longer pushes anything back.
    warmup->stop();
    controller.resetWarmupTimer();
    QVERIFY(!warmup->isActive());

    // The request at once and the three repeats.
    QTRY_COMPARE(requests.size(), 4);
}

void tst_StreamController::stopDuringWarmupKeepsStreamsOff()
{
    StreamController controller;
    QSignalSpy requests(&controller, &StreamController::initializeFixtureStatusData);
    QSignalSpy started(&controller, &StreamController::startingStreams);
    QSignalSpy stopped(&controller, &StreamController::stoppingStreams);
    controller.start();
    controller.stop();
    QTRY_COMPARE(requests.size(), 4);
    // 30 ms is longer than the 20 ms limit, so a warm-up timer still running after stop() would
    // have started the streams by now.
    QTest::qWait(30);
    QCOMPARE(started.size(), 0);
    QCOMPARE(stopped.size(), 1);
}

void tst_StreamController::streamDropsFramesUntilStarted()
{
    std::atomic_int requests = 0;
    std::atomic_int processed = 0;
    CallbackConsumer consumer([&requests](const VideoFrame &, const OutputFrame &) { ++requests; });
    IdleInput input;
    input.start();
    auto *stream = new Stream(&input, &consumer); // deletes itself when the input's thread ends
    connect(stream, &Stream::videoFrameProcessed, stream,
            [&processed](int) { ++processed; }, Qt::DirectConnection);

    VideoFrame frame;
    // The three calls run in the stream's thread in the order posted: a frame before start(),
    // start() itself, a frame after it. The first frame must be dropped, so both counters end at
    // 1.
    QMetaObject::invokeMethod(stream, [stream, frame] { stream->updateVideoFrame(frame); });
    QMetaObject::invokeMethod(stream, &Stream::start);
    QMetaObject::invokeMethod(stream, [stream, frame] { stream->updateVideoFrame(frame); });
    QTRY_COMPARE(processed.load(), 1);
    QCOMPARE(requests.load(), 1);
}

QTEST_GUILESS_MAIN(tst_StreamController)
#include "tst_streamcontroller.moc"
