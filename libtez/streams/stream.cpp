#include "stream.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <mutex>

#include <libtez/output/frameconsumer.h>
#include <libtez/output/outputcontrol.h>
#include <libtez/streams/framecounters.h>
#include <libtez/streams/ownclock.h>
#include <libtez/video/videoinput.h>

using namespace MessageCatalog;
using SteadyClock = std::chrono::steady_clock;

Q_LOGGING_CATEGORY(lcStream, "libtez.stream")

Stream::Stream(VideoInput *input, FrameConsumer *consumer, const OutputControl *output)
    : m_input(input)
    , m_consumer(consumer)
    , m_index(input->inputIndex())
    , m_output(output)
    , m_stateTimer(new QTimer(this))
    , m_clock(std::make_unique<OwnClock>([this] { return tick(); }))
{
    connect(m_stateTimer, &QTimer::timeout, this, &Stream::serializeState);
    // finished comes from the input's thread itself, after its event loop has ended: a deferred
    // deletion would never be delivered there, so the stream goes at once, in its own thread.
    connect(input, &QThread::finished, this, [this] { delete this; }, Qt::DirectConnection);
    subscribe<Command::Stream>(this, &Stream::onMessageReceived);
    FrameCounters::addInput(input->inputIndex());
    moveToThread(input);
}

Stream::~Stream()
{
    // Before anything a tick uses goes.
    m_clock.reset();
}

void Stream::start()
{
    m_running = true;
    m_clock->setActive(true);
}

void Stream::stop()
{
    m_running = false;
    m_clock->setActive(false);
    const QMutexLocker locker(&m_sendMutex);
    setOwnClockRunning(false);
}

void Stream::updateVideoFrame(VideoFrame frame)
{
    FrameCounters::countReceived(frame.inputIndex);
    if (!m_running)
        return;
    const QMutexLocker locker(&m_sendMutex);
    m_lastFrameAt.store(SteadyClock::now().time_since_epoch().count(), std::memory_order_relaxed);
    setOwnClockRunning(false);
    const OutputFrame output = m_output ? m_output->frame() : OutputFrame();
    send(frozen(frame, output), output);
}

SteadyClock::time_point Stream::framesMissedAt() const
{
    const SteadyClock::duration last(m_lastFrameAt.load(std::memory_order_relaxed));
    return SteadyClock::time_point(last) + kOwnClockAfter;
}

SteadyClock::time_point Stream::tick()
{
    // Cheap while frames come: no lock, and no tick before they could be missed.
    if (!m_running)
        return {};
    if (const SteadyClock::time_point missed = framesMissedAt(); SteadyClock::now() < missed)
        return missed;
    // A frame under way has the say; the next tick looks again.
    const std::unique_lock<QMutex> locker(m_sendMutex, std::try_to_lock);
    if (!locker.owns_lock())
        return {};
    // Again under the lock: a frame may have gone out since the look above.
    if (const SteadyClock::time_point missed = framesMissedAt(); SteadyClock::now() < missed)
        return missed;
    const TestPattern::Kind lossPattern = m_input->output() == VideoInput::Output::TestPatternOutput
        ? kLossPattern
        : TestPattern::Kind::Off;
    const OutputFrame output = m_output ? m_output->frame(lossPattern) : OutputFrame();
    if (!output.freeze())
        m_frozen = {};
    if (!output.showsWithoutPicture() && m_frozen.image.isNull()) {
        setOwnClockRunning(false);
        return {};
    }
    setOwnClockRunning(true);
    VideoFrame frame = m_frozen;
    frame.inputIndex = m_index;
    send(frame, output);
    return {};
}

VideoFrame Stream::frozen(const VideoFrame &frame, const OutputFrame &output)
{
    if (!output.freeze()) {
        m_frozen = {};
        return frame;
    }
    if (m_frozen.image.isNull()) {
        m_frozen = frame;
        // A picture of its own: the runtime's buffer goes back with the live frame.
        m_frozen.image = frame.image.copy();
    }
    return m_frozen;
}

void Stream::send(const VideoFrame &frame, const OutputFrame &output)
{
    // The consumer converts and sends the frame on the job pool and in this thread; once the
    // jobs are done every datagram of the frame is written, so the next frame's never overtake
    // them.
    m_consumer->consumeFrame(m_jobPool, frame, output);
    m_jobPool.waitForJobs();
    FrameCounters::countSent(frame.inputIndex);
    Q_EMIT videoFrameProcessed(frame.inputIndex);
}

void Stream::setOwnClockRunning(bool running)
{
    if (m_ownClockRunning == running)
        return;
    m_ownClockRunning = running;
    qCDebug(lcStream) << "Stream" << m_index
                      << (running ? "runs on its own clock" : "follows its video again");
    Q_EMIT ownClockChanged(m_index, running);
}

void Stream::serializeState()
{
    Message<Event::Stream> message;
    message.payload.streamIndex = m_index;
    message.payload.running = m_running;
    publish(message);
}

void Stream::onMessageReceived(const Message<Command::Stream> &message)
{
    Q_UNUSED(message);
}
