#include "streamhandler.h"

#include <QLoggingCategory>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcStreamHandler, "app.streamhandler")

StreamHandler::StreamHandler(int streamId, QObject *parent)
    : QObject(parent)
    , m_streamId(streamId)
{
    m_rateTimer.start();
    subscribe<Event::StreamController>(this, &StreamHandler::onMessageReceived);
    subscribeShared<Event::VideoFrame>(this, &StreamHandler::onFrameReceived);
}

StreamHandler *StreamHandler::instance()
{
    static StreamHandler handler(1);
    return &handler;
}

double StreamHandler::frameRate(quint32 frames, qint64 elapsedMs)
{
    if (elapsedMs <= 0)
        return 0.0;
    const double rate = double(frames) * 1000.0 / double(elapsedMs);
    return std::trunc(rate * 10.0) / 10.0;
}

void StreamHandler::setStreamSource(bool secondary)
{
    if (secondary == m_isSecondary)
        return;
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.initiateFailover = true;
    publish(message);
    m_isSecondary = secondary;
    Q_EMIT streamSourceChanged();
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
    ++m_frameCount;
    const qint64 elapsed = m_rateTimer.elapsed();
    if (elapsed >= kRateWindowMs) {
        const double rate = frameRate(m_frameCount, elapsed);
        if (rate != m_fps) {
            m_fps = rate;
            Q_EMIT fpsChanged();
        }
        m_frameCount = 0;
        m_rateTimer.restart();
    }
    if (streamIndex != m_streamId) {
        m_streamId = streamIndex;
        Q_EMIT streamIdChanged();
    }
    if (!isPrimary != m_isSecondary) {
        m_isSecondary = !isPrimary;
        Q_EMIT streamSourceChanged();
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
