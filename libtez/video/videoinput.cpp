#include "videoinput.h"

Q_LOGGING_CATEGORY(lcVideoInput, "libtez.video.input")

VideoInput::VideoInput(int index, QObject *parent)
    : QThread(parent), m_inputIndex(index)
{
    qRegisterMetaType<VideoFrame>("VideoFrame");
    // Automatic: queued into this object's thread when the change happens in the input's own.
    connect(this, &VideoInput::connectionChanged, this, &VideoInput::serializeState);
}

void VideoInput::serializeState() { }

void VideoInput::setConnectionState(bool connected)
{
    if (m_connected.exchange(connected) != connected)
        Q_EMIT connectionChanged(m_inputIndex, connected);
}
