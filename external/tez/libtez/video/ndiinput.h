#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QWeakPointer>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/tez_export.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

class MediaReceiver;
class ReceiverLink;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNdiInput)

/// A video input that receives one network video source with the video runtime's receiver,
/// choosing between a primary and a secondary source and failing over when the selected one
/// stalls or disappears. Either source may instead be a media source (a file, stream, capture
/// device or screen, see MediaSourceUrl), which the loop plays with a MediaReceiver under the
/// same rules: its frames take the same path, and one that delivers nothing stalls.
///
/// The object lives in the backend thread (slots, commands); run() is the receive loop in the
/// input's own thread. Each frame is handed on as a VideoFrame whose image wraps the runtime's
/// buffer (no copy) through gotVideoFrame in the input's thread (see VideoInput). While anyone
/// subscribes to Event::VideoFrame and has taken the previous one, an RGBX8888 copy of the
/// newest frame is published for the preview, as a shared message. A buffer goes back to the
/// runtime in whichever thread lets go of the last copy of its image, at once, even long after
/// the loop or this object has ended.
class TEZ_EXPORT NdiInput : public VideoInput
{
    Q_OBJECT

public:
    NdiInput(int index, QObject *parent = nullptr);
    /// Stops the loop and waits until it has ended; the thread is never terminated.
    ~NdiInput() override;

    /// The cleanup function of every wrapping image; slot is its capture record. Any thread.
    static void imageCleanupHandler(void *slot);

public Q_SLOTS:
    void setSource(QString source, bool primary) override;
    void serializeState() override;
    void setSourceInfo(QMap<QString, NdiBackend::SourceInfo> info);
    /// Switches between primary and secondary when the other one is listed. Any thread.
    void initiateFailover();
    void onMessageReceived(const Message<MessageCatalog::Command::VideoInput> &message);

protected:
    void run() override;

private:
    /// Connects the receiver to the selected source when it can. Any thread.
    void updateConnection();
    void publishPreview(const QImage &image, bool primaryActive);
    /// The selected source when it is a media source, else empty. Any thread.
    [[nodiscard]] QString activeMediaSource() const;
    /// One turn of the loop for a media source: (re)opens it in media, waits for a frame and
    /// hands it on, or counts the empty turn toward a stall.
    void captureMedia(std::unique_ptr<MediaReceiver> &media, const QString &source);

    // Shared by the backend thread and the input's thread, all guarded by m_stateMutex; it is
    // recursive because failover and connection call each other and publish under it.
    mutable QRecursiveMutex m_stateMutex;
    QMap<QString, NdiBackend::SourceInfo> m_sourceInfo;
    void *m_receiver = nullptr; // the runtime's receiver while the loop runs, else null
    quint64 m_emptyCaptureCount = 0;
    QString m_primarySource;
    QString m_secondarySource;
    bool m_primaryActive = true;
    bool m_connectRequested = false;
    QString m_activeSource;
    // The last preview published, while any subscriber still holds it; the input's thread only.
    QWeakPointer<Message<MessageCatalog::Event::VideoFrame>> m_previewInFlight;
};
