#include "stream.h"

#include <QThread>
#include <QTimer>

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
    if (!m_running)
        return;
    Q_EMIT processVideoFrameRequest(&m_scalerPool, frame);
    // A moment for the workers to pick the jobs up before this thread waits on them.
    QThread::usleep(100);
    m_scalerPool.waitForJobs();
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
