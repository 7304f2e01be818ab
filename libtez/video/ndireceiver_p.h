#pragma once

#include <QRecursiveMutex>
#include <QSet>

#include <memory>

#include <libtez/video/ndiruntime.h>

class ReceiverLink;

/// One capture attempt: the frame descriptor the runtime fills, and the receiver it came
/// from. A slot with a frame lives until its image is released and the frame is returned.
struct CaptureSlot
{
    explicit CaptureSlot(std::shared_ptr<ReceiverLink> receiverLink)
        : link(std::move(receiverLink))
    {
    }

    std::shared_ptr<ReceiverLink> link;
    NDIlib_video_frame_v2_t frame {};
};

/// The runtime's receiver of one NdiReceiver, together with the frames it has handed out. The
/// receiver is destroyed only when its NdiReceiver has ended and every frame is back, so no
/// frame is ever returned to a destroyed receiver. Thread-safe.
///
/// A frame goes back in the thread that releases its last image, at once: a stalled thread
/// elsewhere (the backend's, say) never keeps the runtime's buffers.
class ReceiverLink
{
public:
    explicit ReceiverLink(NDIlib_recv_instance_t receiver);

    [[nodiscard]] NDIlib_recv_instance_t receiver() const { return m_receiver; }

    /// The slot holds a frame now wrapped by an image; the link owns the slot from here on.
    void adopt(CaptureSlot *slot);
    /// From the image's cleanup, in any thread: returns the slot's frame.
    void imageReleased(CaptureSlot *slot);
    /// Returns the slot's frame to the receiver and frees the slot. False, touching nothing,
    /// for a slot this link does not hold.
    bool returnFrame(CaptureSlot *slot);
    /// Its NdiReceiver is gone: the receiver goes as soon as nothing is held.
    void endLoop();

private:
    void returnFrameLocked(CaptureSlot *slot);
    void destroyReceiverIfDoneLocked();

    QRecursiveMutex m_mutex;
    NDIlib_recv_instance_t m_receiver;
    QSet<CaptureSlot *> m_held; // wrapped by an image that is still alive
    bool m_loopEnded = false;
};
