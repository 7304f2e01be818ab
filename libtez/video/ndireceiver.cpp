/*
 * Wraps captured network video frames in images without copying, and gives each buffer back once
 * its image is gone. follow() makes and connects the runtime's receiver; capture() fills a heap
 * slot, hands it to the link and wraps its buffer, and the image's cleanup leads back to the link,
 * which frees the frame and deletes the slot. Each slot shares ownership of the link, so the link
 * and the receiver outlast the NdiReceiver while images are alive. A mutex guards the set of held
 * slots, since cleanups can come from other threads.
 */
#include "ndireceiver.h"

#include <QMutexLocker>

#include <chrono>
#include <thread>

#include <libtez/video/ndireceiver_p.h>
#include <libtez/video/ndiruntime.h>
#include <libtez/video/videoinput.h>

using namespace Qt::StringLiterals;

namespace {

// Frames a standby's receiver may have queued, taken at one look.
constexpr int kMaxDrainedFrames = 16;

NDIlib_recv_instance_t receiverOf(void *handle)
{
    return static_cast<NDIlib_recv_instance_t>(handle);
}

/// The cleanup function of every wrapping image; slot is its capture record. Any thread.
void imageCleanupHandler(void *slot)
{
    if (!slot)
        return;
    auto *captureSlot = static_cast<CaptureSlot *>(slot);
    captureSlot->link->imageReleased(captureSlot);
}

} // namespace


// ---------------------------------------------------------------------------------------------
// ReceiverLink

ReceiverLink::ReceiverLink(NDIlib_recv_instance_t receiver) : m_receiver(receiver) { }

void ReceiverLink::adopt(CaptureSlot *slot)
{
    const QMutexLocker locker(&m_mutex);
    m_held.insert(slot);
}

void ReceiverLink::imageReleased(CaptureSlot *slot)
{
    // Keeps this link alive until the lock is released, whatever returning the slot frees.
    const std::shared_ptr<ReceiverLink> self = slot->link;
    const QMutexLocker locker(&m_mutex);
    if (m_held.remove(slot))
        returnFrameLocked(slot);
}

bool ReceiverLink::returnFrame(CaptureSlot *slot)
{
    // Declared before the locker and so destroyed after it: deleting the slot may drop the last
    // other reference to this link, and the mutex must still exist when it is unlocked.
    std::shared_ptr<ReceiverLink> self;
    const QMutexLocker locker(&m_mutex);
    if (!m_held.contains(slot))
        return false;
    self = slot->link;
    m_held.remove(slot);
    returnFrameLocked(slot);
    return true;
}

void ReceiverLink::endLoop()
{
    const QMutexLocker locker(&m_mutex);
    m_loopEnded = true;
    destroyReceiverIfDoneLocked();
}

// Needs the mutex held and the slot already out of m_held, or the closing check would still count
// it. The frame is freed first because its descriptor lives in the slot.
void ReceiverLink::returnFrameLocked(CaptureSlot *slot)
{
    if (m_receiver)
        NDIlib_recv_free_video_v2(m_receiver, &slot->frame);
    delete slot; // the slot's owner since adopt(); see CaptureSlot
    destroyReceiverIfDoneLocked();
}

void ReceiverLink::destroyReceiverIfDoneLocked()
{
    // Whichever comes last, endLoop() or the final returned frame, destroys the receiver. With two
    // images alive when the loop ends, the first release still leaves one slot held; the second
    // empties the set.
    if (m_loopEnded && m_receiver && m_held.isEmpty()) {
        NDIlib_recv_destroy(m_receiver);
        m_receiver = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// NdiReceiver

NdiReceiver::NdiReceiver(QByteArray receiverName) : m_receiverName(std::move(receiverName)) { }

NdiReceiver::~NdiReceiver()
{
    // The runtime's receiver goes once the last of its frames is back.
    if (m_link)
        m_link->endLoop();
}

void NdiReceiver::follow(const std::optional<NdiSourceInfo> &listed)
{
    // A source that drops off the list keeps its connection; only a different, non-empty address
    // leads to a new connect.
    if (!listed || listed->urlAddress.isEmpty() || listed->urlAddress == m_connectedAddress)
        return;
    if (!m_receiver) {
        NDIlib_recv_create_v3_t settings;
        settings.source_to_connect_to.p_ndi_name = nullptr;
        settings.source_to_connect_to.p_url_address = nullptr;
        // This byte order is how Format_ARGB32 lies in memory on a little-endian machine, so
        // capture() can wrap the buffer unconverted.
        settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        settings.bandwidth = NDIlib_recv_bandwidth_highest;
        settings.allow_video_fields = false;
        settings.p_ndi_recv_name = m_receiverName.constData();
        NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
        if (!receiver) {
            // m_connectedAddress is still empty here, so the next call with a listed address tries
            // again.
            m_failure = u"the video runtime could not make a receiver"_s;
            return;
        }
        m_receiver = receiver;
        m_link = std::make_shared<ReceiverLink>(receiver);
        m_failure.clear();
    }
    // Named locals keep the UTF-8 bytes alive while the connect call uses the raw pointers in
    // source.
    const QByteArray name = listed->name.toUtf8();
    const QByteArray url = listed->urlAddress.toUtf8();
    NDIlib_source_t source;
    source.p_ndi_name = name.constData();
    source.p_url_address = url.constData();
    NDIlib_recv_connect(receiverOf(m_receiver), &source);
    m_connectedAddress = listed->urlAddress;
    qCDebug(lcVideoInput) << "Connecting to NDI source:" << listed->name << "at"
                          << listed->urlAddress;
}

std::optional<FrameReceiver::Frame> NdiReceiver::capture(int timeoutMs)
{
    if (!isConnected()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return std::nullopt;
    }
    // Owned here until a frame is wrapped; then by the link until the frame is back.
    auto slot = std::make_unique<CaptureSlot>(m_link);
    const NDIlib_frame_type_e type = NDIlib_recv_capture_v3(
        receiverOf(m_receiver), &slot->frame, nullptr, nullptr, uint32_t(timeoutMs));
    if (type != NDIlib_frame_type_video)
        return std::nullopt;
    CaptureSlot *captured = slot.release();
    // Adopted before the image exists, because the cleanup returns only slots the link holds.
    m_link->adopt(captured);
    const NDIlib_video_frame_v2_t &descriptor = captured->frame;
    QImage image(descriptor.p_data, descriptor.xres, descriptor.yres,
        descriptor.line_stride_in_bytes, QImage::Format_ARGB32, &imageCleanupHandler, captured);
    if (image.isNull()) {
        // No image owns the frame, so no cleanup will come for it.
        qCDebug(lcVideoInput) << "unusable frame" << descriptor.xres << "x" << descriptor.yres;
        m_link->returnFrame(captured);
        return std::nullopt;
    }
    return Frame {image, descriptor.timestamp};
}

bool NdiReceiver::skip()
{
    if (!isConnected())
        return false;
    bool seen = false;
    for (int i = 0; i < kMaxDrainedFrames; ++i) {
        NDIlib_video_frame_v2_t frame {};
        const NDIlib_frame_type_e type
            = NDIlib_recv_capture_v3(receiverOf(m_receiver), &frame, nullptr, nullptr, 0);
        // An empty queue ends the look early; any other result uses up one of the tries.
        if (type == NDIlib_frame_type_none)
            break;
        if (type == NDIlib_frame_type_video) {
            NDIlib_recv_free_video_v2(receiverOf(m_receiver), &frame);
            seen = true;
        }
    }
    return seen;
}
