#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>

#include <atomic>

#include <libtez/streams/stream.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/video/videoinput.h>

using namespace Qt::StringLiterals;

namespace {

// An input whose thread only runs its event loop; the test hands it frames.
class IdleInput : public VideoInput
{
public:
    IdleInput() : VideoInput(0) { }
    ~IdleInput() override
    {
        quit();
        wait();
    }
    void setSource(QString, bool) override { }
};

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
    QLoggingCategory::setFilterRules(u"libtez.streamcontrol.debug=true"_s);
}

void tst_StreamController::startAndStopTwice()
{
    StreamController controller;
    QSignalSpy resets(&controller, &StreamController::resetFixtureStatusData);
    QTest::ignoreMessage(QtDebugMsg, "StreamController::stop() called, but is already Stopped");
    controller.stop();
    controller.start();
    QTest::ignoreMessage(QtDebugMsg, "StreamController::start() called, but state is not Stopped");
    controller.start();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(controller.state(), StreamController::WarmingUp);
}

void tst_StreamController::warmupStartsStreams_data()
{
    QTest::addColumn<bool>("statusArriving");
    QTest::newRow("quiet fixtures: after the warm-up") << false;
    QTest::newRow("status every millisecond: by the limit") << true;
}

void tst_StreamController::warmupStartsStreams()
{
    QFETCH(bool, statusArriving);
    StreamController controller;
    QSignalSpy requests(&controller, &StreamController::initializeFixtureStatusData);
    QSignalSpy started(&controller, &StreamController::startingStreams);
    QTimer status;
    status.setTimerType(Qt::PreciseTimer);
    connect(&status, &QTimer::timeout, &controller, &StreamController::resetWarmupTimer);

    QElapsedTimer elapsed;
    elapsed.start();
    controller.start();
    if (statusArriving)
        status.start(1);
    QTRY_COMPARE(started.size(), 1);
    QVERIFY(elapsed.elapsed() >= StreamController::kWarmupMs);
    QCOMPARE(controller.state(), StreamController::Running);
    // The request at once and the three repeats.
    QTRY_COMPARE(requests.size(), 4);
    QTest::qWait(30);
    QCOMPARE(started.size(), 1);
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
    QTest::qWait(30);
    QCOMPARE(started.size(), 0);
    QCOMPARE(stopped.size(), 1);
}

void tst_StreamController::streamDropsFramesUntilStarted()
{
    IdleInput input;
    input.start();
    auto *stream = new Stream(&input); // deletes itself when the input's thread ends
    std::atomic_int requests = 0;
    std::atomic_int processed = 0;
    connect(stream, &Stream::processVideoFrameRequest, stream,
            [&requests](QThreadPool *, VideoFrame) { ++requests; }, Qt::DirectConnection);
    connect(stream, &Stream::videoFrameProcessed, stream,
            [&processed](int) { ++processed; }, Qt::DirectConnection);

    VideoFrame frame;
    QMetaObject::invokeMethod(stream, [stream, frame] { stream->updateVideoFrame(frame); });
    QMetaObject::invokeMethod(stream, &Stream::start);
    QMetaObject::invokeMethod(stream, [stream, frame] { stream->updateVideoFrame(frame); });
    QTRY_COMPARE(processed.load(), 1);
    QCOMPARE(requests.load(), 1);
}

QTEST_GUILESS_MAIN(tst_StreamController)
#include "tst_streamcontroller.moc"
