/*
 * Feeds the video preview and mirrors what the video input reports. Frames come in through
 * onFrameReceived() and reach the sink by processVideoFrame(); state reports come in through
 * onVideoState() and update source, frame rate, output and time since the last frame. Both paths
 * write m_isSecondary, and setStreamSource() sets it ahead of them, so a later report corrects a
 * cut that did not happen. The loss-output setting is sent with the first state, when the setting
 * changes after that, and when the input reports a different one.
 */
#include "streamhandler.h"

#include <QImage>
#include <QKeySequence>
#include <QLoggingCategory>

#include <cmath>

#include "app/qmlsingleton.h"
#include "app/settings.h"
#include "app/showcontrol/videolossoutputs.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcStreamHandler, "app.streamhandler")

namespace {

using VideoState = MessagePayload<Event::VideoState>;

StreamHandler::Output outputOf(qint32 output)
{
    switch (output) {
    case VideoState::HoldOutput:
        return StreamHandler::Output::Hold;
    case VideoState::BlackOutput:
        return StreamHandler::Output::Black;
    case VideoState::TestPatternOutput:
        return StreamHandler::Output::TestPattern;
    // Live also stands for codes not listed here, so an unknown output does not count as lost
    // video.
    default:
        return StreamHandler::Output::Live;
    }
}

qint32 settingsLossOutput()
{
    return VideoLossOutputs::code(Settings::instance()->getVideoLossOutput());
}

} // namespace

StreamHandler::StreamHandler(int streamId, QObject *parent) : QObject(parent), m_streamId(streamId)
{
    subscribe<Event::StreamController>(this, &StreamHandler::onMessageReceived);
    subscribe<Event::VideoState>(this, &StreamHandler::onVideoState);
    subscribeShared<Event::VideoFrame>(this, &StreamHandler::onFrameReceived);
    connect(Settings::instance(), &Settings::settingChanged, this, [this](const QString &key) {
        // Before the first state nothing needs sending: onVideoState() sends the setting as it is
        // by then.
        if (key == QLatin1StringView(Settings::kVideoLossOutputKey) && m_stateSeen)
            sendLossOutput();
    });
}

StreamHandler *StreamHandler::instance()
{
    static StreamHandler handler(1);
    return &handler;
}

StreamHandler *StreamHandlerSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<StreamHandler, StreamHandlerSingleton>::create(engine);
}

double StreamHandler::oneDecimal(double framesPerSecond)
{
    return std::trunc(framesPerSecond * 10.0) / 10.0;
}

QString StreamHandler::cutShortcut()
{
    return u"Ctrl+Shift+Space"_s;
}

QString StreamHandler::cutShortcutText()
{
    return QKeySequence(cutShortcut()).toString(QKeySequence::NativeText);
}

void StreamHandler::setStreamSource(bool secondary)
{
    // The message below names no source, it only asks for a failover. A request for the source
    // already on air has to stop here, or it would cut away from it.
    if (secondary == m_isSecondary)
        return;
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.initiateFailover = true;
    publish(message);
    // Set without waiting for the input, so that a second cut() right away asks for the way back.
    m_isSecondary = secondary;
    Q_EMIT streamSourceChanged();
}

void StreamHandler::cut()
{
    setStreamSource(!m_isSecondary);
}

void StreamHandler::setSink(QVideoSink *sink)
{
    if (m_sink.data() == sink)
        return;
    m_sink = sink;
    Q_EMIT sinkChanged();
}

void StreamHandler::setStatus(quint8 value)
{
    if (value <= 1)
        m_status = value;
}

void StreamHandler::toggleStreamSource()
{
    m_isSecondary = !m_isSecondary;
    Q_EMIT streamSourceChanged();
}

void StreamHandler::start()
{
    setStatus(1);
}

void StreamHandler::stop()
{
    setStatus(0);
}

void StreamHandler::processVideoFrame(int streamIndex, bool isPrimary, const QVideoFrame &frame)
{
    if (streamIndex != m_streamId) {
        m_streamId = streamIndex;
        Q_EMIT streamIdChanged();
    }
    if (!isPrimary != m_isSecondary) {
        m_isSecondary = !isPrimary;
        Q_EMIT streamSourceChanged();
    }
    // An invalid frame leaves the last good size in place, which showBlack() relies on.
    if (frame.isValid() && frame.size() != m_frameSize) {
        m_frameSize = frame.size();
        Q_EMIT frameSizeChanged();
    }
    if (m_sink)
        m_sink->setVideoFrame(frame);
}

void StreamHandler::onMessageReceived(const Message<Event::StreamController> &)
{
    qCDebug(lcStreamHandler) << "Streamcontroller message received";
}

void StreamHandler::onFrameReceived(QSharedPointer<Message<Event::VideoFrame>> message)
{
    const auto &payload = message->payload;
    processVideoFrame(payload.inputIndex, payload.primaryActive, payload.frame);
}

void StreamHandler::onVideoState(const Message<Event::VideoState> &message)
{
    const VideoState &state = message.payload;
    // The input is there: it learns the setting now, and again should it ever say otherwise.
    const bool lossOutputDiffers
        = state.output != VideoState::LiveOutput && state.output != settingsLossOutput();
    // The exchange stands first so that it runs with each state: the first one sends in any case
    // and sets the flag for the settings handler.
    if (!std::exchange(m_stateSeen, true) || lossOutputDiffers)
        sendLossOutput();

    // Equal values mean disagreement, as one flag speaks of the primary source and the other of
    // the secondary.
    if (state.primaryOnAir == m_isSecondary) {
        m_isSecondary = !state.primaryOnAir;
        Q_EMIT streamSourceChanged();
    }
    const double fps = oneDecimal(state.framesPerSecond);
    // Compared after the cut to one decimal: going from 59.91 to 59.97 gives 59.9 both times and
    // signals nothing.
    if (fps != m_fps) {
        m_fps = fps;
        Q_EMIT fpsChanged();
    }
    const Output output = outputOf(state.output);
    if (output == m_output && state.msSinceLastFrame == m_msSinceLastFrame)
        return;
    // Has to be worked out before m_output is overwritten. Only the change to black puts a black
    // picture in the sink, not each report that follows.
    const bool blackNow = output == Output::Black && m_output != Output::Black;
    m_output = output;
    m_msSinceLastFrame = state.msSinceLastFrame;
    if (blackNow)
        showBlack();
    Q_EMIT videoStateChanged();
}

void StreamHandler::sendLossOutput()
{
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.lossOutput = settingsLossOutput();
    publish(message);
}

void StreamHandler::showBlack()
{
    // What the fixtures show, at the size of the picture it replaces.
    if (!m_sink)
        return;
    // Before the first valid frame there is no size to copy, so a full HD picture stands in.
    const QSize size = m_frameSize.isValid() ? m_frameSize : QSize(1920, 1080);
    QImage black(size, QImage::Format_RGBX8888);
    black.fill(Qt::black);
    m_sink->setVideoFrame(QVideoFrame(black));
}
