#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoFrame>
#include <QWaitCondition>

#include <memory>
#include <optional>

#include <libtez/messaging/messagecatalog.h>
#include <libtez/messaging/publisher.h>

class QCamera;
class QMediaCaptureSession;
class QMediaPlayer;
class QScreenCapture;
class QVideoSink;

/// The newest decoded frame of one source, handed from the thread that decodes it to the
/// input's loop. Older frames not taken in time are replaced. Thread-safe.
class MediaFrameMailbox
{
public:
    /// From the sink, in the decoder's thread.
    void put(const QVideoFrame &frame);
    /// The source cannot play; wakes the waiting loop. Only the first reason is kept; true for
    /// that first call.
    bool fail(const QString &reason);
    /// Waits up to timeoutMs for a frame not taken before; after a failure none comes, and it
    /// still waits the time-out.
    [[nodiscard]] std::optional<QVideoFrame> take(int timeoutMs);
    [[nodiscard]] bool hasFailed() const;
    [[nodiscard]] QString errorString() const;

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QVideoFrame m_frame;
    bool m_fresh = false;
    bool m_failed = false;
    QString m_error;
};

/// The Qt Multimedia objects of one source: a player (files, looped, and streams), a camera or
/// a screen capture, feeding one video sink whose frames go to the mailbox. Lives in the
/// receiver's thread; made there on QThread::started.
class MediaPlayback : public QObject, public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    MediaPlayback(QString source, std::shared_ptr<MediaFrameMailbox> mailbox);

public Q_SLOTS:
    void open();

private:
    void openPlayer();
    void openCamera();
    void openScreen();
    void fail(const QString &reason);

    const QString m_source;
    const std::shared_ptr<MediaFrameMailbox> m_mailbox;
    QVideoSink *m_sink = nullptr; // children, made in open()
    QMediaPlayer *m_player = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QCamera *m_camera = nullptr;
    QScreenCapture *m_screenCapture = nullptr;
};
