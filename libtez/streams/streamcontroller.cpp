/*
 * Wires each stream to its input and takes all streams through Stopped, WarmingUp and Running.
 * start() requests fixture status and arms two timers; whichever fires first leads to
 * enableNormalOperation(), which starts the streams. stop() ends either phase and can be followed
 * by a new start().
 */
#include "streamcontroller.h"

#include <QTimer>

#include <libtez/output/outputcontrol.h>
#include <libtez/streams/stream.h>
#include <libtez/video/videobackend.h>
#include <libtez/video/videoinput.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStreamControl, "libtez.streamcontrol")

StreamController::StreamController(QObject *parent)
    : QObject(parent)
    , m_warmupTimer(new QTimer(this))
    , m_warmupLimitTimer(new QTimer(this))
{
    m_warmupTimer->setObjectName(u"warmupTimer"_s);
    m_warmupLimitTimer->setObjectName(u"warmupLimitTimer"_s);
    for (QTimer *timer : { m_warmupTimer, m_warmupLimitTimer }) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &StreamController::enableNormalOperation);
    }
}

StreamController::~StreamController() = default;

void StreamController::createStream(int index, VideoBackend *backend, FrameConsumer *consumer,
                                    OutputControl *output)
{
    VideoInput *input = backend->createInput(index);
    input->setParent(this);
    // Deletes itself when the input's thread finishes.
    auto *stream = new Stream(input, consumer, output);

    // The stream already lives in the input's thread, so start and stop emitted from this
    // controller's thread are queued to it.
    connect(input, &VideoInput::gotVideoFrame, stream, &Stream::updateVideoFrame);
    connect(this, &StreamController::startingStreams, stream, &Stream::start);
    connect(this, &StreamController::stoppingStreams, stream, &Stream::stop);
    if (output)
        connect(stream, &Stream::ownClockChanged, output, &OutputControl::setOwnClock);

    // Started last, so that the connections are in place before the first frame can arrive.
    input->start(QThread::InheritPriority);
}

void StreamController::start()
{
    if (m_state != Stopped) {
        qCDebug(lcStreamControl) << "StreamController::start() called, but state is not Stopped";
        return;
    }
    // Set before the requests go out, because resetWarmupTimer() ignores answers in any other
    // state.
    m_state = WarmingUp;
    Q_EMIT resetFixtureStatusData();
    Q_EMIT initializeFixtureStatusData();
    // Repeated requests, so a fixture that missed the first still answers before streaming.
    for (const int delayMs : { 1, 3, 5 }) {
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                           [this] { Q_EMIT initializeFixtureStatusData(); });
    }
    m_warmupTimer->start(kWarmupMs);
    m_warmupLimitTimer->start(kWarmupLimitMs);
}

void StreamController::resetWarmupTimer()
{
    // Restarts the timer from now instead of adding to what is left: an answer 5 ms after start()
    // moves the end to 7 ms, one at 1 ms to 3 ms. The limit timer is left alone, so a steady run
    // of answers cannot hold the streams back beyond 20 ms.
    if (m_state == WarmingUp)
        m_warmupTimer->start(kWarmupExtensionMs);
}

void StreamController::enableNormalOperation()
{
    // The limit timer is still pending when the shorter one ends the warm-up; its later timeout
    // finds Running and must not start the streams again.
    if (m_state != WarmingUp)
        return;
    qCDebug(lcStreamControl) << "Stream controller warmup complete, starting streams";
    m_state = Running;
    Q_EMIT startingStreams();
}

void StreamController::stop()
{
    if (m_state == Stopped) {
        qCDebug(lcStreamControl) << "StreamController::stop() called, but is already Stopped";
        return;
    }
    m_state = Stopped;
    m_warmupTimer->stop();
    m_warmupLimitTimer->stop();
    // Also emitted when the warm-up is cut short and no stream has been started yet.
    Q_EMIT stoppingStreams();
}
