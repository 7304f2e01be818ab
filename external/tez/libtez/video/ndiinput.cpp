#include "ndiinput.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QVideoFrame>

#include <chrono>

#include <libtez/messaging/messagebroker.h>
#include <libtez/messaging/topickey.h>
#include <libtez/video/mediareceiver.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndiinput_p.h>
#include <libtez/video/ndiruntime.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcNdiInput, "libtez.ndiinput")

namespace {

// Bounds the loop's reaction to interruption, source changes and stalls.
constexpr uint32_t kCaptureTimeoutMs = 100;
// Consecutive empty captures (about 1.1 s) after which a stalled primary is given up.
constexpr quint64 kStallCaptures = 11;
// A media source that is still opening (probing a network stream can take seconds) has this
// many empty captures (about 10 s) to deliver its first frame or fail.
constexpr quint64 kOpenCaptures = 100;
constexpr int kStopWaitMs = 300;

NDIlib_recv_instance_t receiverOf(void *handle)
{
    return static_cast<NDIlib_recv_instance_t>(handle);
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

void ReceiverLink::returnFrameLocked(CaptureSlot *slot)
{
    if (m_receiver)
        NDIlib_recv_free_video_v2(m_receiver, &slot->frame);
    delete slot; // the slot's owner since adopt(); see CaptureSlot
    destroyReceiverIfDoneLocked();
}

void ReceiverLink::destroyReceiverIfDoneLocked()
{
    if (m_loopEnded && m_receiver && m_held.isEmpty()) {
        NDIlib_recv_destroy(m_receiver);
        m_receiver = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// NdiInput

NdiInput::NdiInput(int index, QObject *parent) : VideoInput(index, parent)
{
    setObjectName(u"NdiInput (0x%1)"_s.arg(quintptr(this), 0, 16));
    subscribe<Command::VideoInput>(this, &NdiInput::onMessageReceived);
    // The sending ends (and a topic's relay, if it is new) belong to the thread that makes
    // them; made here they live in this object's thread rather than in the input's own,
    // which ends with the loop and would leave them stranded.
    registerSelf<Event::VideoInput>();
    registerSelf<Event::VideoFrame>();
}

NdiInput::~NdiInput()
{
    requestInterruption();
    quit();
    // Never terminated: a thread killed while it holds a lock of the runtime or of the
    // allocator can leave the process deadlocked or corrupt. Every wait of the loop is bounded
    // (a capture waits kCaptureTimeoutMs at most), so it ends by itself soon after.
    if (!wait(kStopWaitMs)) {
        qCWarning(lcNdiInput) << "receive loop is still busy after" << kStopWaitMs
                              << "ms; waiting for it to end" << objectName();
        wait();
    }
}

void NdiInput::imageCleanupHandler(void *slot)
{
    if (!slot)
        return;
    auto *captureSlot = static_cast<CaptureSlot *>(slot);
    captureSlot->link->imageReleased(captureSlot);
}

void NdiInput::setSource(QString source, bool primary)
{
    const QMutexLocker locker(&m_stateMutex);
    QString &stored = primary ? m_primarySource : m_secondarySource;
    if (stored == source)
        return;
    stored = source;
    m_activeSource = m_primaryActive ? m_primarySource : m_secondarySource;
    m_connectRequested = false;
    updateConnection();
    serializeState();
}

void NdiInput::setSourceInfo(QMap<QString, NdiBackend::SourceInfo> info)
{
    const QMutexLocker locker(&m_stateMutex);
    m_sourceInfo = std::move(info);
}

void NdiInput::onMessageReceived(const Message<Command::VideoInput> &message)
{
    setConnectionState(message.payload.connected);
    if (message.header.action != qint32(Action::Apply))
        return;
    if (!message.payload.primarySource.isEmpty())
        setSource(message.payload.primarySource, true);
    if (!message.payload.secondarySource.isEmpty())
        setSource(message.payload.secondarySource, false);
    if (message.payload.initiateFailover)
        initiateFailover();
}

void NdiInput::serializeState()
{
    Message<Event::VideoInput> message;
    message.header.action = qint32(Action::Apply);
    {
        const QMutexLocker locker(&m_stateMutex);
        message.payload.inputIndex = inputIndex();
        message.payload.backendType =
                MediaSourceUrl::isMediaSource(m_activeSource) ? u"media"_s : u"ndi"_s;
        message.payload.connected = isConnected();
        message.payload.primarySource = m_primarySource;
        message.payload.secondarySource = m_secondarySource;
        message.payload.primaryActive = m_primaryActive;
        message.payload.activeSource = m_activeSource;
    }
    publish(message);
}

void NdiInput::updateConnection()
{
    const QMutexLocker locker(&m_stateMutex);
    if (!m_receiver)
        return;
    if (m_activeSource.isEmpty()) {
        // The connection follows on the next call.
        m_activeSource = m_primaryActive ? m_primarySource : m_secondarySource;
        return;
    }
    // Media sources are opened by the loop itself.
    if (MediaSourceUrl::isMediaSource(m_activeSource))
        return;
    const auto info = m_sourceInfo.constFind(m_activeSource);
    if (info != m_sourceInfo.cend()) {
        if (info->urlAddress.isEmpty() || m_connectRequested)
            return;
        const QByteArray name = info->name.toUtf8();
        const QByteArray url = info->urlAddress.toUtf8();
        NDIlib_source_t source;
        source.p_ndi_name = name.constData();
        source.p_url_address = url.constData();
        NDIlib_recv_connect(receiverOf(m_receiver), &source);
        m_emptyCaptureCount = 0;
        m_connectRequested = true;
        qCDebug(lcNdiInput) << "Connecting to NDI source:" << info->name << "at"
                            << info->urlAddress;
        return;
    }
    qCDebug(lcNdiInput) << "source info does not contain" << m_activeSource;
    // To a media source only after the stall time: the runtime's first scan may be yet to
    // come, while a media source is always there to switch to.
    if (m_primaryActive
        && (!MediaSourceUrl::isMediaSource(m_secondarySource)
            || m_emptyCaptureCount >= kStallCaptures))
        initiateFailover();
}

void NdiInput::initiateFailover()
{
    const QMutexLocker locker(&m_stateMutex);
    qCDebug(lcNdiInput) << "NdiInput::initiateFailover";
    const QString &target = m_primaryActive ? m_secondarySource : m_primarySource;
    // A media source is always a candidate: if it cannot be opened, it stalls in turn.
    const bool targetIsMedia = MediaSourceUrl::isMediaSource(target);
    if (m_sourceInfo.isEmpty() && !targetIsMedia) {
        qCDebug(lcNdiInput) << "Failover ignored, no sources available";
        return;
    }
    if (target.isEmpty() || (!targetIsMedia && !m_sourceInfo.contains(target))) {
        qCDebug(lcNdiInput) << "Failover ignored, new source not available";
        return;
    }
    const QString previous = m_primaryActive ? m_primarySource : m_secondarySource;
    m_primaryActive = !m_primaryActive;
    m_connectRequested = false;
    setConnectionState(false);
    m_activeSource = m_primaryActive ? m_primarySource : m_secondarySource;
    qCInfo(lcNdiInput) << "Failover from" << previous << "to" << m_activeSource;
    updateConnection();
    serializeState();
}

void NdiInput::run()
{
    const QByteArray name = u"TEZ Input %1"_s.arg(inputIndex() + 1).toUtf8();
    NDIlib_recv_create_v3_t settings;
    settings.source_to_connect_to.p_ndi_name = nullptr;
    settings.source_to_connect_to.p_url_address = nullptr;
    settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    settings.allow_video_fields = false;
    settings.p_ndi_recv_name = name.constData();
    const NDIlib_recv_instance_t receiver = NDIlib_recv_create_v3(&settings);
    if (!receiver) {
        qCWarning(lcNdiInput) << "the video runtime could not make a receiver for" << name;
        return;
    }
    const auto link = std::make_shared<ReceiverLink>(receiver);
    {
        const QMutexLocker locker(&m_stateMutex);
        m_receiver = receiver;
    }

    setConnectionState(false);
    updateConnection();

    // Plays the selected source while it is a media source, made anew when that changes.
    std::unique_ptr<MediaReceiver> media;
    while (!isInterruptionRequested()) {
        QCoreApplication::processEvents();
        updateConnection();

        const QString mediaSource = activeMediaSource();
        if (!mediaSource.isEmpty()) {
            captureMedia(media, mediaSource);
            continue;
        }
        media.reset();

        // Owned here until a frame is wrapped; then by the link until the frame is back.
        auto slot = std::make_unique<CaptureSlot>(link);
        const NDIlib_frame_type_e type =
                NDIlib_recv_capture_v3(receiver, &slot->frame, nullptr, nullptr, kCaptureTimeoutMs);

        if (type == NDIlib_frame_type_none) {
            const QMutexLocker locker(&m_stateMutex);
            ++m_emptyCaptureCount;
            if (m_emptyCaptureCount >= kStallCaptures && isConnected()
                && m_activeSource == m_primarySource)
                initiateFailover();
            continue;
        }
        if (type != NDIlib_frame_type_video)
            continue;

        QString activeSource;
        bool primaryActive = true;
        {
            const QMutexLocker locker(&m_stateMutex);
            m_emptyCaptureCount = 0;
            activeSource = m_activeSource;
            primaryActive = m_primaryActive;
        }
        if (!isConnected()) {
            qCDebug(lcNdiInput) << "Connected to NDI stream" << activeSource;
            setConnectionState(true);
        }

        CaptureSlot *captured = slot.release();
        link->adopt(captured);
        const NDIlib_video_frame_v2_t &descriptor = captured->frame;
        QImage image(descriptor.p_data, descriptor.xres, descriptor.yres,
                     descriptor.line_stride_in_bytes, QImage::Format_ARGB32,
                     &NdiInput::imageCleanupHandler, captured);
        if (image.isNull()) {
            // No image owns the frame, so no cleanup will come for it.
            qCDebug(lcNdiInput) << "unusable frame" << descriptor.xres << "x" << descriptor.yres;
            link->returnFrame(captured);
            continue;
        }

        VideoFrame frame;
        frame.inputIndex = inputIndex();
        frame.image = image;
        frame.timestamp = descriptor.timestamp;
        frame.receivedAt = std::chrono::steady_clock::now();
        Q_EMIT gotVideoFrame(frame);

        publishPreview(image, primaryActive);
    }

    media.reset();
    {
        const QMutexLocker locker(&m_stateMutex);
        m_receiver = nullptr;
    }
    link->endLoop();
}

QString NdiInput::activeMediaSource() const
{
    const QMutexLocker locker(&m_stateMutex);
    return MediaSourceUrl::isMediaSource(m_activeSource) ? m_activeSource : QString();
}

void NdiInput::captureMedia(std::unique_ptr<MediaReceiver> &media, const QString &source)
{
    if (!media || media->source() != source) {
        media.reset();
        media = std::make_unique<MediaReceiver>(source);
        const QMutexLocker locker(&m_stateMutex);
        m_emptyCaptureCount = 0;
    }
    const std::optional<MediaReceiver::Frame> captured = media->capture(kCaptureTimeoutMs);
    if (!captured) {
        // Unlike a runtime source, a media source that never delivers (it cannot be opened,
        // or a stream never starts) is a stall too.
        const quint64 limit =
                media->hasFailed() || media->hasDelivered() ? kStallCaptures : kOpenCaptures;
        const QMutexLocker locker(&m_stateMutex);
        ++m_emptyCaptureCount;
        if (m_emptyCaptureCount >= limit && m_activeSource == m_primarySource && m_primaryActive)
            initiateFailover();
        return;
    }

    bool primaryActive = true;
    {
        const QMutexLocker locker(&m_stateMutex);
        m_emptyCaptureCount = 0;
        primaryActive = m_primaryActive;
    }
    if (!isConnected()) {
        qCDebug(lcNdiInput) << "Playing media source" << source;
        setConnectionState(true);
    }
    VideoFrame frame;
    frame.inputIndex = inputIndex();
    frame.image = captured->image;
    frame.timestamp = captured->timestamp;
    frame.receivedAt = std::chrono::steady_clock::now();
    Q_EMIT gotVideoFrame(frame);

    publishPreview(captured->image, primaryActive);
}

void NdiInput::publishPreview(const QImage &image, bool primaryActive)
{
    // Made only for a view that takes it, and only once it has taken the last one: at most one
    // preview is on its way, and a stalled consumer finds the newest frame when it comes back
    // rather than a queue of old ones.
    if (!m_previewInFlight.isNull()
        || !MessageBroker::instance()->hasSharedSubscribers<topicKey<Event::VideoFrame>>())
        return;
    QVideoFrame videoFrame(image.convertToFormat(QImage::Format_RGBX8888));
    if (!videoFrame.isValid())
        return;
    auto message = QSharedPointer<Message<Event::VideoFrame>>::create();
    message->header.action = qint32(Action::Apply);
    message->payload.inputIndex = inputIndex();
    message->payload.primaryActive = primaryActive;
    message->payload.frame = videoFrame;
    m_previewInFlight = message;
    publish(message);
}
