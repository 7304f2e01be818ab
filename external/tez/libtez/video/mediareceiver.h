#pragma once

#include <QImage>
#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include <libtez/tez_export.h>

class MediaFrameMailbox;
class MediaPlayback;
class QThread;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcMediaInput)

/// Plays one media source (a file, looped; a network stream; a capture device; a screen; see
/// MediaSourceUrl) for the receive loop of a video input, the counterpart of the video
/// runtime's receiver: capture() waits for the next decoded frame and returns it converted to
/// the library's 32-bit format.
///
/// The player lives in a thread of its own ("MediaReceiver (%p)"), started by the constructor
/// and ended by the destructor. A source that cannot be opened or ends with an error is logged
/// once (naming the source and the reason), published as the source's status
/// (Event::VideoBackend, sourceInfos), and yields no more frames. Made, used and destroyed in
/// one thread, the input's loop.
class TEZ_EXPORT MediaReceiver
{
public:
    struct Frame
    {
        QImage image; ///< ARGB32, from a pool reused once every copy is released
        qint64 timestamp = 0; ///< presentation time in 100 ns units
    };

    explicit MediaReceiver(const QString &source);
    ~MediaReceiver();
    MediaReceiver(const MediaReceiver &) = delete;
    MediaReceiver &operator=(const MediaReceiver &) = delete;

    [[nodiscard]] QString source() const { return m_source; }

    /// Waits up to timeoutMs for a frame newer than the last one taken; none on time-out, on
    /// failure (a failed source still waits the time-out) and for a frame whose format cannot
    /// be converted.
    [[nodiscard]] std::optional<Frame> capture(int timeoutMs);
    /// True once the source could not be opened or ended with an error.
    [[nodiscard]] bool hasFailed() const;
    /// True once capture() has returned a frame.
    [[nodiscard]] bool hasDelivered() const { return m_delivered; }
    [[nodiscard]] QString errorString() const;

private:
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
