#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

#include "app/models/streamhandler.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

QVideoFrame testFrame(int width = 16)
{
    QImage image(width, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return QVideoFrame(image);
}

// A preview frame as the video input publishes it: shared, never serialised.
void publishFrame(EventSource &library, int inputIndex, bool primaryActive,
                  const QVideoFrame &frame = testFrame())
{
    auto message = QSharedPointer<Message<Event::VideoFrame>>::create();
    message->payload.inputIndex = inputIndex;
    message->payload.primaryActive = primaryActive;
    message->payload.frame = frame;
    library.publish(message);
}

} // namespace

class tst_StreamHandler : public QObject
{
    Q_OBJECT

private slots:
    void frameRate_data();
    void frameRate();
    void framesSetStreamIdAndSource();
    void switchAsksForFailover();
    void sinkGetsFramesOnceSet();
    void statusTakesOnlyZeroOrOne();
    void rateIsMeasuredOverOneSecond();
};

void tst_StreamHandler::frameRate_data()
{
    QTest::addColumn<quint32>("frames");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("fps");
    QTest::newRow("cut, not rounded") << 5997u << qint64(100000) << 59.9;
    QTest::newRow("exact") << 60u << qint64(1000) << 60.0;
    QTest::newRow("long window") << 61u << qint64(1017) << 59.9;
    QTest::newRow("no frames") << 0u << qint64(1000) << 0.0;
    QTest::newRow("no time") << 5u << qint64(0) << 0.0;
}

void tst_StreamHandler::frameRate()
{
    QFETCH(quint32, frames);
    QFETCH(qint64, elapsedMs);
    QFETCH(double, fps);
    QCOMPARE(StreamHandler::frameRate(frames, elapsedMs), fps);
}

void tst_StreamHandler::framesSetStreamIdAndSource()
{
    StreamHandler handler;
    QCOMPARE(handler.streamId(), 1);
    QCOMPARE(handler.fps(), 0.0);
    QSignalSpy streamId(&handler, &StreamHandler::streamIdChanged);
    QSignalSpy source(&handler, &StreamHandler::streamSourceChanged);
    CommandRecorder commands;
    EventSource library;

    publishFrame(library, 0, true);
    publishFrame(library, 0, true);
    QCOMPARE(handler.streamId(), 0);
    QCOMPARE(streamId.size(), 1);
    QCOMPARE(source.size(), 0);

    publishFrame(library, 0, false); // the input fell back on its own
    QVERIFY(handler.isSecondary());
    QCOMPARE(source.size(), 1);
    QCOMPARE(commands.videoInput.size(), 0);

    handler.toggleStreamSource();
    QVERIFY(!handler.isSecondary());
    QCOMPARE(source.size(), 2);
    QCOMPARE(commands.videoInput.size(), 0);
}

void tst_StreamHandler::switchAsksForFailover()
{
    StreamHandler handler;
    QSignalSpy source(&handler, &StreamHandler::streamSourceChanged);
    CommandRecorder commands;
    EventSource library;

    handler.setStreamSource(true);
    handler.setStreamSource(true);
    QVERIFY(handler.isSecondary());
    QCOMPARE(source.size(), 1);
    QCOMPARE(commands.videoInput.size(), 1);
    const auto &command = commands.videoInput.first();
    QCOMPARE(command.header.action, Action::Apply);
    QCOMPARE(command.payload.inputIndex, 0);
    QCOMPARE(command.payload.initiateFailover, true);
    QCOMPARE(command.payload.connected, false);
    QVERIFY(command.payload.primarySource.isEmpty());
    QVERIFY(command.payload.secondarySource.isEmpty());

    // The secondary source is not there: the input stays on the primary and says so.
    publishFrame(library, 0, true);
    QVERIFY(!handler.isSecondary());
    QCOMPARE(source.size(), 2);
    QCOMPARE(commands.videoInput.size(), 1);
}

void tst_StreamHandler::sinkGetsFramesOnceSet()
{
    StreamHandler handler;
    EventSource library;
    QSignalSpy sinkChanged(&handler, &StreamHandler::sinkChanged);
    publishFrame(library, 0, true); // no sink yet: dropped

    auto sink = std::make_unique<QVideoSink>();
    handler.setSink(sink.get());
    handler.setSink(sink.get());
    QCOMPARE(sinkChanged.size(), 1);
    publishFrame(library, 0, true, testFrame(32));
    QCOMPARE(sink->videoFrame().size(), QSize(32, 8));

    sink.reset();
    QCOMPARE(handler.sink(), nullptr);
    handler.setSink(nullptr); // a destroyed sink already counts as none
    QCOMPARE(sinkChanged.size(), 1);
    publishFrame(library, 0, true);
}

void tst_StreamHandler::statusTakesOnlyZeroOrOne()
{
    StreamHandler handler;
    QSignalSpy status(&handler, &StreamHandler::statusChanged);
    handler.start();
    QCOMPARE(handler.status(), 1);
    handler.setStatus(2);
    QCOMPARE(handler.status(), 1);
    handler.stop();
    QCOMPARE(handler.status(), 0);
    QCOMPARE(status.size(), 0);
}

void tst_StreamHandler::rateIsMeasuredOverOneSecond()
{
    StreamHandler handler;
    EventSource library;
    QSignalSpy fps(&handler, &StreamHandler::fpsChanged);
    QTimer feeder;
    const QVideoFrame frame = testFrame();
    connect(&feeder, &QTimer::timeout, &feeder, [&] { publishFrame(library, 0, true, frame); });
    feeder.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(fps.size() >= 1, 5000);
    feeder.stop();
    // At most one frame per 5 ms, and the window ends with a frame that arrived.
    QVERIFY2(handler.fps() > 0.0 && handler.fps() <= 200.0, qPrintable(QString::number(handler.fps())));
}

QTEST_MAIN(tst_StreamHandler)
#include "tst_streamhandler.moc"
