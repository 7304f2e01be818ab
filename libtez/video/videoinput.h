#pragma once

#include <QLoggingCategory>
#include <QThread>
#include <QVideoFrame>

#include <atomic>

#include <libtez/messaging/messagecatalog.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcVideoInput)

/// An input of video frames: a thread object whose thread (started by the owner) receives
/// frames from one source. The object itself lives in the backend thread, where its slots run.
///
/// Frames: gotVideoFrame is emitted in the input's own thread for every frame. A consumer that
/// lives in that thread (the stream moved to it) or connects with Qt::DirectConnection gets the
/// frame right there, before the input takes the next one; that is how a stream takes frames
/// without a queued hop. Such a receiver must not block for long and must not call back into
/// the input's backend-thread slots directly.
class TEZ_EXPORT VideoInput : public QThread,
                              public Publisher<MessageCatalog::Event>,
                              public Subscriber<MessageCatalog::Command>
{
    Q_OBJECT

public:
    VideoInput(int index, QObject *parent = nullptr);

    [[nodiscard]] int inputIndex() const { return m_inputIndex; }
    /// Safe from any thread.
    [[nodiscard]] bool isConnected() const { return m_connected.load(); }

Q_SIGNALS:
    /// Emitted in the input's own thread, once per frame (see the class comment).
    void gotVideoFrame(VideoFrame frame);
    /// A preview frame, for inputs that hand previews over by signal.
    void gotVideoFrameForUI(int inputIndex, bool primary, QVideoFrame frame);
    void connectionChanged(int inputIndex, bool connected);

public Q_SLOTS:
    /// Selects the name of the primary (primary true) or secondary source.
    virtual void setSource(QString source, bool primary) = 0;
    /// Publishes the input's state on the bus; nothing by default.
    virtual void serializeState();
    /// Stores connected and emits connectionChanged when it differs; safe from any thread,
    /// the test and the store are one step.
    void setConnectionState(bool connected);

private:
    const int m_inputIndex;
    std::atomic<bool> m_connected = false;
};
