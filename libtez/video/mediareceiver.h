#pragma once

#include <QImage>
#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <libtez/tez_export.h>
#include <libtez/video/framereceiver.h>

class MediaFrameMailbox;
class MediaPlayback;
class QThread;
class QVideoFrame;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcMediaInput)

/// Plays one media source (a file, looped; a network stream; a capture device; a screen; see
/// MediaSourceUrl) for the receive loop of a video input, the counterpart of the video runtime's
/// receiver (NdiReceiver): capture() waits for the next decoded frame and returns it converted
/// to the library's 32-bit format, in an image from a pool reused once every copy is released;
/// its time stamp is the presentation time. It needs nothing of the video runtime.
///
/// The player lives in a thread of its own ("MediaReceiver (%p)"), started by the constructor
/// and ended by the destructor. A source that cannot be opened or ends with an error yields no
/// more frames and keeps the first reason (errorString); the user of the receiver reports it.
/// The server of a stream carried over TCP is tried first, so that an unreachable one is
/// reported in the system's words. Made and used in one thread, the input's loop; destroyed in
/// any thread once no longer used.
class TEZ_EXPORT MediaReceiver : public FrameReceiver
{
public:
    explicit MediaReceiver(const QString &source);
    ~MediaReceiver() override;

    [[nodiscard]] QString source() const { return m_source; }

    /// Waits up to timeoutMs for a frame newer than the last one taken; none on time-out, on
    /// failure (a failed source still waits the time-out) and for a frame whose format cannot
    /// be converted.
    [[nodiscard]] std::optional<Frame> capture(int timeoutMs) override;
    /// Without waiting: true when a frame newer than the last one taken has come, which is
    /// dropped unconverted. For a source that stands by, to know that it delivers.
    [[nodiscard]] bool skip() override;
    /// True once the source could not be opened or ended with an error.
    [[nodiscard]] bool hasFailed() const;
    /// True once capture() has returned a frame or skip() has dropped one.
    [[nodiscard]] bool hasDelivered() const { return m_delivered; }
    [[nodiscard]] QString errorString() const;
    /// The reason once it has failed; empty before.
    [[nodiscard]] QString failure() const override;

private:
    /// False, warning once, for a frame format the converter does not know.
    bool convertible(const QVideoFrame &frame);
    QImage *freeImage(QSize size);

    const QString m_source;
    std::shared_ptr<MediaFrameMailbox> m_mailbox;
    std::unique_ptr<QThread> m_thread;
    MediaPlayback *m_playback; // lives in m_thread; deleted (deleteLater) when it finishes
    // Images handed out as frames; one is written again only when nothing else holds it.
    std::vector<QImage> m_pool;
    bool m_formatWarned = false;
    bool m_delivered = false;
};
