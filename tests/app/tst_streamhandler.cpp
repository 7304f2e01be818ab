/*
 * Tests how StreamHandler turns an input's frames and video states into what the window shows, and
 * when it sends commands back. Each test makes its own handler first, then publishes through an
 * EventSource; the handler's getters, signal spies and the sink show the result, and a
 * CommandRecorder holds what the handler asked of the input. Published messages act at once, as
 * the tests compare right after publishing without waiting. Settings are shared by the tests, so
 * they live in a temporary folder and are cleared before every test.
 */
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

#include "app/models/streamhandler.h"
#include "app/settings.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Solid red, so that a held picture can be told from a black one, and 8 pixels high. The width
// serves as a mark: a test that passes 32 can tell its frame from the default one of 16.
QVideoFrame testFrame(int width = 16)
{
    QImage image(width, 8, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without the fill the colour checks would read random
    // data.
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

using VideoState = MessagePayload<Event::VideoState>;

// A state as the input reports it. primaryOnAir false means the secondary is on air, and output
// takes one of the VideoState output values.
Message<Event::VideoState> videoState(
    bool primaryOnAir, double framesPerSecond, qint64 msSinceLastFrame, qint32 output)
{
    Message<Event::VideoState> message;
    message.payload.primaryOnAir = primaryOnAir;
    message.payload.framesPerSecond = framesPerSecond;
    message.payload.msSinceLastFrame = msSinceLastFrame;
    message.payload.output = output;
    return message;
}

} // namespace

class tst_StreamHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void framesSetStreamIdAndSource();
    void switchAsksForFailover();
    void sinkGetsFramesOnceSet();
    void statusTakesOnlyZeroOrOne();
    void stateDrivesTheWindow_data();
    void stateDrivesTheWindow();
    void noVideoWithoutAnyFrame();
    void lossOutputFollowsTheSetting();
    void blackIsShownInThePreview();

private:
    // Holds the settings of the whole run; the folder is removed with the test object, after the
    // last test.
    QTemporaryDir m_dir;
};

void tst_StreamHandler::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

// Runs before each test function and each data row, so a loss output set by one test does not
// reach the next.
void tst_StreamHandler::init()
{
    clearSettings();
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
    // The same frame twice: signals tell of changes only. The id goes from 1 to 0 once, and the
    // source signal stays at 0 because the handler already starts on the primary.
    publishFrame(library, 0, true);
    QCOMPARE(handler.streamId(), 0);
    QCOMPARE(streamId.size(), 1);
    QCOMPARE(source.size(), 0);

    publishFrame(library, 0, false); // the input fell back on its own
    QVERIFY(handler.isSecondary());
    QCOMPARE(source.size(), 1);
    QCOMPARE(commands.videoInput.size(), 0);

    // Back to the primary: the handler changes at once and signals, but sends no command. Only the
    // way to the secondary does so, see switchAsksForFailover.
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

    // The handler shows the secondary before the input has confirmed it. The second call finds
    // nothing to change, so there is one signal and one command, not two.
    handler.setStreamSource(true);
    handler.setStreamSource(true);
    QVERIFY(handler.isSecondary());
    QCOMPARE(source.size(), 1);
    QCOMPARE(commands.videoInput.size(), 1);
    const auto &command = commands.videoInput.first();
    QCOMPARE(command.header.action, Action::Apply);
    QCOMPARE(command.payload.inputIndex, 0);
    // The command asks for the failover alone: the source names stay empty and connected stays
    // false.
    QCOMPARE(command.payload.initiateFailover, true);
    QCOMPARE(command.payload.connected, false);
    QVERIFY(command.payload.primarySource.isEmpty());
    QVERIFY(command.payload.secondarySource.isEmpty());

    // The secondary source is not there: the input stays on the primary and says so.
    publishFrame(library, 0, true);
    // A frame's primaryActive overrules what the handler assumed when it was asked to switch. That
    // is a second change of source, but no second command; otherwise handler and input could go on
    // correcting each other.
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
    // Setting the same sink again emits nothing, hence the count of 1.
    handler.setSink(sink.get());
    QCOMPARE(sinkChanged.size(), 1);
    publishFrame(library, 0, true, testFrame(32));
    // 32 pixels wide is the frame published after the sink was set; the dropped one had 16.
    QCOMPARE(sink->videoFrame().size(), QSize(32, 8));

    // The sink dies while the handler still refers to it. The handler must then report none, and
    // does so without sinkChanged: the count stays at 1 to the end.
    sink.reset();
    QCOMPARE(handler.sink(), nullptr);
    handler.setSink(nullptr); // a destroyed sink already counts as none
    QCOMPARE(sinkChanged.size(), 1);
    // Passes by not crashing: the handler must not deliver to the destroyed sink.
    publishFrame(library, 0, true);
}

void tst_StreamHandler::statusTakesOnlyZeroOrOne()
{
    StreamHandler handler;
    QSignalSpy status(&handler, &StreamHandler::statusChanged);
    handler.start();
    QCOMPARE(handler.status(), 1);
    // A value other than 0 or 1 is ignored, so the status stays 1.
    handler.setStatus(2);
    QCOMPARE(handler.status(), 1);
    handler.stop();
    QCOMPARE(handler.status(), 0);
    QCOMPARE(status.size(), 0);
}

// The first four columns are the state to publish, the last three what the handler has to make of
// it.
void tst_StreamHandler::stateDrivesTheWindow_data()
{
    QTest::addColumn<bool>("primaryOnAir");
    QTest::addColumn<double>("framesPerSecond");
    QTest::addColumn<qint64>("msSinceLastFrame");
    QTest::addColumn<qint32>("output");
    QTest::addColumn<double>("fps");
    QTest::addColumn<bool>("videoLost");
    QTest::addColumn<StreamHandler::Output>("shown");
    using Output = StreamHandler::Output;
    // The rate is cut, not rounded: 59.97 gives 59.9, where rounding would give 60.0.
    QTest::newRow("primary live, rate cut to one decimal")
        << true << 59.97 << qint64(16) << qint32(VideoState::LiveOutput) << 59.9 << false
        << Output::Live;
    QTest::newRow("secondary live") << false << 30.0 << qint64(20) << qint32(VideoState::LiveOutput)
                                    << 30.0 << false << Output::Live;
    QTest::newRow("nothing delivers, last frame held")
        << true << 0.0 << qint64(3400) << qint32(VideoState::HoldOutput) << 0.0 << true
        << Output::Hold;
    QTest::newRow("nothing delivers, black")
        << false << 0.0 << qint64(-1) << qint32(VideoState::BlackOutput) << 0.0 << true
        << Output::Black;
}

// What the window shows comes from the input's state alone, frames or none.
void tst_StreamHandler::stateDrivesTheWindow()
{
    QFETCH(bool, primaryOnAir);
    QFETCH(double, framesPerSecond);
    QFETCH(qint64, msSinceLastFrame);
    QFETCH(qint32, output);
    QFETCH(double, fps);
    QFETCH(bool, videoLost);
    QFETCH(StreamHandler::Output, shown);
    StreamHandler handler;
    EventSource library;
    QSignalSpy stateChanged(&handler, &StreamHandler::videoStateChanged);
    // Frames of the primary come first, so in the rows with primaryOnAir false the state has to
    // overrule what the frames said.
    publishFrame(library, 0, true);
    publishFrame(library, 0, true);

    library.publish(videoState(primaryOnAir, framesPerSecond, msSinceLastFrame, output));
    QCOMPARE(handler.isSecondary(), !primaryOnAir);
    QCOMPARE(handler.fps(), fps);
    QCOMPARE(handler.videoLost(), videoLost);
    QCOMPARE(handler.output(), shown);
    QCOMPARE(handler.msSinceLastFrame(), msSinceLastFrame);
    // A state changes several values at once but gives one videoStateChanged. The black row has -1
    // ms and still counts 1, because its video is lost.
    QCOMPARE(stateChanged.size(), msSinceLastFrame == -1 && !videoLost ? 0 : 1);
    // The same state again changes nothing.
    library.publish(videoState(primaryOnAir, framesPerSecond, msSinceLastFrame, output));
    QCOMPARE(stateChanged.size(), msSinceLastFrame == -1 && !videoLost ? 0 : 1);
}

// The stall the window used to hide: frames stop, and the rate and the label follow the
// input's clock, not the last frame.
void tst_StreamHandler::noVideoWithoutAnyFrame()
{
    StreamHandler handler;
    EventSource library;
    QSignalSpy fps(&handler, &StreamHandler::fpsChanged);
    library.publish(videoState(true, 58.3, 16, VideoState::LiveOutput));
    publishFrame(library, 0, true);
    QCOMPARE(handler.fps(), 58.3);
    QVERIFY(!handler.videoLost());

    // Only the time grows from state to state; the rate stays 0.
    for (const qint64 ms : {1200, 1450, 1700})
        library.publish(videoState(true, 0.0, ms, VideoState::HoldOutput));
    QCOMPARE(handler.fps(), 0.0);
    // Two changes of the rate: 0 to 58.3 with the live state, and 58.3 to 0 with the first held
    // one. The two further zeros emit nothing.
    QCOMPARE(fps.size(), 2);
    QVERIFY(handler.videoLost());
    QCOMPARE(handler.msSinceLastFrame(), 1700);

    // The input went to the secondary, which has not sent a preview yet.
    library.publish(videoState(false, 0.0, 200, VideoState::HoldOutput));
    // The source follows the state alone; waiting for a frame of the secondary would leave the
    // label on the primary.
    QVERIFY(handler.isSecondary());
}

void tst_StreamHandler::lossOutputFollowsTheSetting()
{
    StreamHandler handler;
    EventSource library;
    CommandRecorder commands;
    // The loss output of each command; a command that also cuts counts as 99.
    const auto lossOutputs = [&commands] {
        QList<qint32> outputs;
        // Without as_const the loop could detach the list, which is not const.
        for (const auto &command : std::as_const(commands.videoInput))
            outputs.append(command.payload.initiateFailover ? 99 : command.payload.lossOutput);
        return outputs;
    };
    // Not before the input is there: told once its first state comes.
    Settings::instance()->setVideoLossOutput(u"black"_s);
    QCOMPARE(commands.videoInput.size(), 0);
    library.publish(videoState(true, 60.0, 16, VideoState::LiveOutput));
    library.publish(videoState(true, 60.0, 16, VideoState::LiveOutput));
    // Two live states, one command: the handler tells the input once and does not repeat itself
    // while live video is on air.
    QCOMPARE(lossOutputs(), QList<qint32>({VideoState::BlackOutput}));

    Settings::instance()->setVideoLossOutput(u"hold"_s);
    // With the input known, a changed setting is sent at once, without waiting for the next state.
    QCOMPARE(lossOutputs(), QList<qint32>({VideoState::BlackOutput, VideoState::HoldOutput}));
    // An input that says otherwise (one made anew, say) is told again.
    library.publish(videoState(true, 0.0, 1500, VideoState::BlackOutput));
    QCOMPARE(lossOutputs(),
        QList<qint32>({VideoState::BlackOutput, VideoState::HoldOutput, VideoState::HoldOutput}));
    library.publish(videoState(true, 0.0, 1500, VideoState::HoldOutput));
    // The input now reports hold, as the setting asks, so the count stays at 3: black, hold, and
    // hold again.
    QCOMPARE(commands.videoInput.size(), 3);

    // The test pattern, and an input on it left alone.
    Settings::instance()->setVideoLossOutput(u"test"_s);
    QCOMPARE(lossOutputs().constLast(), VideoState::TestPatternOutput);
    library.publish(videoState(true, 0.0, 1500, VideoState::TestPatternOutput));
    // The fourth command was the test pattern. The input reports that same output, so no fifth
    // follows.
    QCOMPARE(commands.videoInput.size(), 4);
    Settings::instance()->setVideoLossOutput(u"hold"_s);
}

void tst_StreamHandler::blackIsShownInThePreview()
{
    StreamHandler handler;
    EventSource library;
    // Declared after the handler and therefore destroyed before it, while still set as its sink.
    QVideoSink sink;
    handler.setSink(&sink);
    publishFrame(library, 0, true, testFrame(32));
    library.publish(videoState(true, 0.0, 1500, VideoState::HoldOutput));
    // Held: the last picture stays.
    QCOMPARE(sink.videoFrame().toImage().pixelColor(1, 1), QColor(Qt::red));

    // No frame is published with this state: the handler itself has to put a black picture into
    // the sink.
    library.publish(videoState(true, 0.0, 1700, VideoState::BlackOutput));
    const QImage shown = sink.videoFrame().toImage();
    // The black picture takes the size of the last frame, 32 by 8, so the preview keeps its shape.
    QCOMPARE(shown.size(), QSize(32, 8));
    QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::black));
}

QTEST_MAIN(tst_StreamHandler)
#include "tst_streamhandler.moc"
