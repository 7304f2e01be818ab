#include "sourcechannel.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <thread>

#include <libtez/video/mediareceiver.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndiinput.h>
#include <libtez/video/ndiinput_p.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Frames a standby's receiver may have queued, taken at one look.
constexpr int kMaxDrainedFrames = 16;

QString notFound()
{
    return u"not found on the network"_s;
}

} // namespace

SourceChannel::SourceChannel(QByteArray receiverName) : m_receiverName(std::move(receiverName)) { }

SourceChannel::~SourceChannel()
{
    m_media.reset();
    endRuntime();
}

void SourceChannel::follow(
    const QString &source, const std::optional<NdiBackend::SourceInfo> &listed, bool anyListed)
{
    if (source != m_source)
        reset(source);
    if (m_source.isEmpty())
        return;
    if (m_isMedia) {
        if (!m_media)
            openMedia();
        return;
    }
    followRuntime(listed, anyListed);
}

void SourceChannel::reset(const QString &source)
{
    retireMedia();
    m_isMedia = MediaSourceUrl::isMediaSource(source);
    if (m_isMedia) {
        endRuntime();
    } else if (m_receiver && !m_connectedAddress.isEmpty()) {
        // The old source's frames must not pass for the new one's.
        NDIlib_recv_connect(m_receiver, nullptr);
        m_connectedAddress.clear();
    }
    m_source = source;
    m_state = source.isEmpty() ? State::NotChosen : State::Opening;
    m_failure.clear();
    m_chosenAt = Clock::now();
    m_lastFrameAt.reset();
    m_frameTimeCount = 0;
    m_listed = false;
    m_unlistedSince.reset();
}

void SourceChannel::followRuntime(
    const std::optional<NdiBackend::SourceInfo> &listed, bool anyListed)
{
    m_anyListed = anyListed;
    m_listed = listed.has_value();
    if (!listed) {
        if (!m_unlistedSince) {
            m_unlistedSince = Clock::now();
            qCDebug(lcNdiInput) << "source info does not contain" << m_source;
        }
        return;
    }
    m_unlistedSince.reset();
    if (m_failure == notFound())
        m_failure.clear();
    if (listed->urlAddress.isEmpty() || listed->urlAddress == m_connectedAddress)
        return;
    if (!m_receiver) {
        NDIlib_recv_create_v3_t settings;
        settings.source_to_connect_to.p_ndi_name = nullptr;
        settings.source_to_connect_to.p_url_address = nullptr;
        settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
        settings.bandwidth = NDIlib_recv_bandwidth_highest;
        settings.allow_video_fields = false;
        settings.p_ndi_recv_name = m_receiverName.constData();
        m_receiver = NDIlib_recv_create_v3(&settings);
        if (!m_receiver) {
            setFailure(u"the video runtime could not make a receiver"_s);
            return;
        }
        m_link = std::make_shared<ReceiverLink>(m_receiver);
    }
    const QByteArray name = listed->name.toUtf8();
    const QByteArray url = listed->urlAddress.toUtf8();
    NDIlib_source_t source;
    source.p_ndi_name = name.constData();
    source.p_url_address = url.constData();
    NDIlib_recv_connect(m_receiver, &source);
    m_connectedAddress = listed->urlAddress;
    qCDebug(lcNdiInput) << "Connecting to NDI source:" << listed->name << "at"
                        << listed->urlAddress;
}

void SourceChannel::endRuntime()
{
    if (m_link) {
        // The receiver goes once the last of its frames is back.
        m_link->endLoop();
        m_link.reset();
    }
    m_receiver = nullptr;
    m_connectedAddress.clear();
}

std::optional<SourceChannel::Frame> SourceChannel::capture(int timeoutMs)
{
    std::optional<Frame> frame;
    if (m_isMedia && m_media)
        frame = captureMedia(timeoutMs);
    else if (!m_isMedia && m_receiver && !m_connectedAddress.isEmpty())
        frame = captureRuntime(timeoutMs);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    if (frame)
        noteFrame(true);
    return frame;
}

std::optional<SourceChannel::Frame> SourceChannel::captureRuntime(int timeoutMs)
{
    // Owned here until a frame is wrapped; then by the link until the frame is back.
    auto slot = std::make_unique<CaptureSlot>(m_link);
    const NDIlib_frame_type_e type
        = NDIlib_recv_capture_v3(m_receiver, &slot->frame, nullptr, nullptr, uint32_t(timeoutMs));
    if (type != NDIlib_frame_type_video)
        return std::nullopt;
    CaptureSlot *captured = slot.release();
    m_link->adopt(captured);
    const NDIlib_video_frame_v2_t &descriptor = captured->frame;
    QImage image(descriptor.p_data, descriptor.xres, descriptor.yres,
        descriptor.line_stride_in_bytes, QImage::Format_ARGB32, &NdiInput::imageCleanupHandler,
        captured);
    if (image.isNull()) {
        // No image owns the frame, so no cleanup will come for it.
        qCDebug(lcNdiInput) << "unusable frame" << descriptor.xres << "x" << descriptor.yres;
        m_link->returnFrame(captured);
        return std::nullopt;
    }
    return Frame {image, descriptor.timestamp};
}

std::optional<SourceChannel::Frame> SourceChannel::captureMedia(int timeoutMs)
{
    const std::optional<MediaReceiver::Frame> captured = m_media->capture(timeoutMs);
    if (!captured)
        return std::nullopt;
    return Frame {captured->image, captured->timestamp};
}

void SourceChannel::poll()
{
    const Clock::time_point now = Clock::now();
    if (now - m_lastPollAt < kPollInterval)
        return;
    m_lastPollAt = now;
    if (m_isMedia) {
        if (m_media && m_media->skip())
            noteFrame(false);
        return;
    }
    if (!m_receiver || m_connectedAddress.isEmpty())
        return;
    // Everything queued, so that a cut starts with the newest frame rather than old ones.
    bool seen = false;
    for (int i = 0; i < kMaxDrainedFrames; ++i) {
        NDIlib_video_frame_v2_t frame {};
        const NDIlib_frame_type_e type
            = NDIlib_recv_capture_v3(m_receiver, &frame, nullptr, nullptr, 0);
        if (type == NDIlib_frame_type_none)
            break;
        if (type == NDIlib_frame_type_video) {
            NDIlib_recv_free_video_v2(m_receiver, &frame);
            seen = true;
        }
    }
    if (seen)
        noteFrame(false);
}

void SourceChannel::noteFrame(bool handedOn)
{
    m_lastFrameAt = Clock::now();
    m_failure.clear();
    if (m_isMedia)
        m_deliveredSinceOpen = true;
    if (!handedOn)
        return;
    m_frameTimes[m_frameTimeNext] = *m_lastFrameAt;
    m_frameTimeNext = (m_frameTimeNext + 1) % m_frameTimes.size();
    m_frameTimeCount = std::min(m_frameTimeCount + 1, m_frameTimes.size());
}

void SourceChannel::update()
{
    m_now = Clock::now();
    if (m_source.isEmpty()) {
        m_state = State::NotChosen;
        return;
    }
    if (m_isMedia) {
        if (m_media && m_media->hasFailed())
            setFailure(m_media->errorString());
        reopenMediaIfDue();
    } else if (!m_lastFrameAt && m_unlistedSince
        && m_now - *m_unlistedSince >= (m_anyListed ? kStallTime : kOpenTime)) {
        // Scans are under way and it is not among them; before the first scan it may yet come.
        setFailure(notFound());
    }
    if (!m_failure.isEmpty() && (!m_lastFrameAt || *m_lastFrameAt <= m_failedAt))
        m_state = State::Failed;
    else if (m_lastFrameAt && m_now - *m_lastFrameAt < kStallTime)
        m_state = State::Live;
    else if (m_lastFrameAt)
        m_state = State::Stalled;
    else
        m_state = State::Opening;
}

void SourceChannel::retireMedia()
{
    if (!m_media)
        return;
    // Closing a player waits for its thread, which can take a while; the loop goes on meanwhile.
    // The task holds the only reference, so the player is closed on the pool thread.
    std::shared_ptr<MediaReceiver> retired = std::move(m_media);
    QThreadPool::globalInstance()->start([retired = std::move(retired)] {});
}

void SourceChannel::openMedia()
{
    m_media = std::make_unique<MediaReceiver>(m_source);
    m_openedAt = Clock::now();
    m_deliveredSinceOpen = false;
}

void SourceChannel::reopenMediaIfDue()
{
    if (!m_media)
        return;
    const Clock::duration sinceOpen = m_now - m_openedAt;
    bool due = false;
    if (m_media->hasFailed())
        due = sinceOpen >= kRetryTime;
    else if (m_deliveredSinceOpen)
        due = m_now - *m_lastFrameAt >= kRetryTime; // it has stopped
    else
        due = sinceOpen >= (m_failure.isEmpty() ? kOpenTime : kRetryTime);
    if (!due)
        return;
    qCDebug(lcMediaInput) << "opening media source" << m_source << "again";
    retireMedia();
    openMedia();
}

void SourceChannel::setFailure(const QString &reason)
{
    if (reason == m_failure)
        return;
    m_failure = reason;
    m_failedAt = Clock::now();
    if (m_isMedia)
        qCWarning(lcMediaInput).noquote()
            << "cannot play media source" << m_source << ":" << reason;
    else
        qCDebug(lcNdiInput) << "cannot play NDI source" << m_source << ":" << reason;
}

QString SourceChannel::reason() const
{
    return m_state == State::Failed ? m_failure : QString();
}

bool SourceChannel::isDown() const
{
    switch (m_state) {
    case State::Live:
        return false;
    case State::Opening:
        return m_now - m_chosenAt >= kOpenTime;
    case State::NotChosen:
    case State::Stalled:
    case State::Failed:
        break;
    }
    return true;
}

double SourceChannel::framesPerSecond() const
{
    if (!isLive() || m_frameTimeCount < 2)
        return 0.0;
    // The frames of the last second, newest first; the rate over the span they cover.
    const Clock::time_point windowStart = m_now - 1s;
    const Clock::time_point newest
        = m_frameTimes[(m_frameTimeNext + m_frameTimes.size() - 1) % m_frameTimes.size()];
    Clock::time_point oldest = newest;
    size_t inWindow = 0;
    for (size_t i = 1; i <= m_frameTimeCount; ++i) {
        const Clock::time_point at
            = m_frameTimes[(m_frameTimeNext + m_frameTimes.size() - i) % m_frameTimes.size()];
        if (at <= windowStart)
            break;
        oldest = at;
        ++inWindow;
    }
    const double span = std::chrono::duration<double>(newest - oldest).count();
    return inWindow >= 2 && span > 0 ? double(inWindow - 1) / span : 0.0;
}

qint64 SourceChannel::msSinceLastFrame() const
{
    if (!m_lastFrameAt)
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - *m_lastFrameAt).count();
}
