#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoFrame>
#include <QWaitCondition>

#include <memory>
#include <optional>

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
    /// still waits the time-out. A timeout of 0 does not wait.
    [[nodiscard]] std::optional<QVideoFrame> take(int timeoutMs);
    [[nodiscard]] bool hasFailed() const;
    [[nodiscard]] QString errorString() const;
    /// Frames put so far, taken or not.
    [[nodiscard]] quint64 framesPut() const;
    /// The earliest presentation time of the frames put, in microseconds; -1 before the first.
    [[nodiscard]] qint64 earliestStartTime() const;
    /// After a seek to the start: frames later than the earliest by more than toleranceUs are
    /// dropped until one that is not comes, so that a seek that lands elsewhere shows nothing.
    void expectStart(qint64 toleranceUs);

private:
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QVideoFrame m_frame;
    bool m_fresh = false;
    bool m_failed = false;
    QString m_error;
    quint64 m_framesPut = 0;
    qint64 m_earliestStartTime = -1;
    std::optional<qint64> m_startTolerance; // set while a frame of the start is awaited
};

/// The Qt Multimedia objects of one source: a player (files, looped, and streams), a camera or
/// a screen capture, feeding one video sink whose frames go to the mailbox. Lives in the
/// receiver's thread; made there on QThread::started.
///
/// A file is looped by hand rather than by the player's own loop count, which with some
/// containers (MPEG-TS whose first time stamp is not 0) neither loops nor reports the end: at its
/// end it is sought back to its start, and opened again instead from then on once a seek has
/// brought no frame or a frame later than the file's first.
class MediaPlayback : public QObject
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
    void watchFirstFrame();
    void restartFile();
    void reopenFile();
    void fail(const QString &reason);

    const QString m_source;
    const std::shared_ptr<MediaFrameMailbox> m_mailbox;
    QVideoSink *m_sink = nullptr; // children, made in open()
    QMediaPlayer *m_player = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QCamera *m_camera = nullptr;
    QScreenCapture *m_screenCapture = nullptr;
    bool m_loaded = false; // the player has loaded the media at least once
    // Frames put when the file was last restarted; unset before the first restart.
    std::optional<quint64> m_framesAtRestart;
    bool m_reopenToLoop = false; // seeking does not bring the start back: open the file again
    QMetaObject::Connection m_seekCheck; // looks at the first frame after a seek
};
