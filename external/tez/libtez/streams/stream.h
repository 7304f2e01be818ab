#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <libtez/fixtures/scalerpool.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

class QThreadPool;
class QTimer;
class VideoInput;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcStream)

/// Carries the frames of one video input to the fixture pool while running: for every frame it
/// lets the pool convert and send the fixtures' windows on its thread pool and in this thread,
/// waits for all of them and then announces the frame as sent (videoFrameProcessed).
///
/// Lives in its input's thread, where frames arrive by direct call, and deletes itself when that
/// thread finishes. start() and stop() arrive queued from the stream controller.
class TEZ_EXPORT Stream : public QObject,
                          public Subscriber<MessageCatalog::Command>,
                          public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    /// Moves itself to input's thread; created without parent, it deletes itself.
    explicit Stream(VideoInput *input);

    [[nodiscard]] bool isRunning() const { return m_running; }

Q_SIGNALS:
    void processVideoFrameRequest(QThreadPool *scalerPool, VideoFrame frame);
    void videoFrameProcessed(int streamIndex);

public Q_SLOTS:
    void start();
    void stop();
    void updateVideoFrame(VideoFrame frame);
    void serializeState();
    void onMessageReceived(const Message<MessageCatalog::Command::Stream> &message);

private:
    VideoInput *m_input;
    QTimer *m_stateTimer;
    ScalerPool m_scalerPool;
    bool m_running = false;
};
