#include "stream.h"

#include <QThread>
#include <QTimer>

#include <libtez/streams/framecounters.h>
#include <libtez/video/videoinput.h>

using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcStream, "libtez.stream")

Stream::Stream(VideoInput *input)
    : m_input(input)
    , m_stateTimer(new QTimer(this))
{
    connect(m_stateTimer, &QTimer::timeout, this, &Stream::serializeState);
    // finished comes from the input's thread itself, after its event loop has ended: a deferred
    // deletion would never be delivered there, so the stream goes at once, in its own thread.
    connect(input, &QThread::finished, this, [this] { delete this; }, Qt::DirectConnection);
    subscribe<Command::Stream>(this, &Stream::onMessageReceived);
    FrameCounters::addInput(input->inputIndex());
    moveToThread(input);
}

void Stream::start()
{
    m_running = true;
}

void Stream::stop()
{
    m_running = false;
}

void Stream::updateVideoFrame(VideoFrame frame)
{
    FrameCounters::countReceived(frame.inputIndex);
    if (!m_running)
        return;
    // The pool converts and sends the frame on the scaler pool and in this thread; once the jobs
    // are done every datagram of the frame is written, so the next frame's never overtake them.
    Q_EMIT processVideoFrameRequest(&m_scalerPool, frame);
    m_scalerPool.waitForJobs();
    FrameCounters::countSent(frame.inputIndex);
    Q_EMIT videoFrameProcessed(frame.inputIndex);
}

void Stream::serializeState()
{
    Message<Event::Stream> message;
    message.payload.streamIndex = m_input->inputIndex();
    message.payload.running = m_running;
    publish(message);
}

void Stream::onMessageReceived(const Message<Command::Stream> &message)
{
    Q_UNUSED(message);
}
