#pragma once

#include <QImage>
#include <QString>

#include <optional>

/// What a video input's loop takes the frames of one source from: the network video runtime's
/// receiver (NdiReceiver) or a media player (MediaReceiver). The loop decides what is on air and
/// what stands by; a receiver only delivers, and says when it cannot.
///
/// Made, used and destroyed in the input's loop thread, except that a receiver may be destroyed
/// in any thread once the loop no longer uses it. Frames it hands out may outlive it.
class FrameReceiver
{
public:
    struct Frame
    {
        QImage image; ///< ARGB32: bytes blue, green, red, alpha in memory
        qint64 timestamp = 0; ///< 100 ns units
    };

    FrameReceiver() = default;
    virtual ~FrameReceiver() = default;
    FrameReceiver(const FrameReceiver &) = delete;
    FrameReceiver &operator=(const FrameReceiver &) = delete;

    /// On air: waits up to timeoutMs for a frame newer than the last one taken; none on
    /// time-out. Waits the whole time when nothing can come, so that the loop keeps its pace.
    [[nodiscard]] virtual std::optional<Frame> capture(int timeoutMs) = 0;
    /// Standing by: without waiting, drops what has come since the last look, unconverted;
    /// true when something has, so that the loop knows the source delivers.
    [[nodiscard]] virtual bool skip() = 0;
    /// Why it cannot play, in its backend's words; empty while it can.
    [[nodiscard]] virtual QString failure() const = 0;
};
