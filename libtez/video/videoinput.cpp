#include "videoinput.h"

#include <QCoreApplication>
#include <QImage>
#include <QMutexLocker>
#include <QSharedPointer>
#include <QVideoFrame>

#include <algorithm>
#include <chrono>

#include <libtez/messaging/messagebroker.h>
#include <libtez/messaging/topickey.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/sourcechannel.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcVideoInput, "libtez.ndiinput")

namespace {

using Clock = std::chrono::steady_clock;
using VideoState = MessagePayload<Event::VideoState>;

// Bounds the loop's reaction to interruption, source changes and stalls.
constexpr int kCaptureTimeoutMs = 100;
// The input's state is published at least this often (and at every change).
constexpr auto kStatePeriod = 200ms;
constexpr int kStopWaitMs = 300;
// Black frames while no source delivers: at the last rate seen, else at this one.
constexpr double kDefaultLossRate = 30.0;
constexpr QSize kDefaultFrameSize(1920, 1080);

int msUntil(Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return int(std::clamp<qint64>(left.count(), 0, kCaptureTimeoutMs));
}

/// The black frames the fixtures get while no source delivers: one image per size, handed out
/// again and again at the rate of the last live source. The loop's thread.
class LossFrames
{
public:
    void noteRate(double framesPerSecond)
    {
        if (framesPerSecond > 0)
            m_rate = framesPerSecond;
    }
    void noteSize(QSize size) { m_size = size; }
    /// Until the next frame is due; 0 when it is.
    [[nodiscard]] int msUntilDue() const { return msUntil(m_due); }
    /// The next black frame when it is due.
    std::optional<QImage> take()
    {
        const Clock::time_point now = Clock::now();
        if (now < m_due)
            return std::nullopt;
        const auto interval = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / m_rate));
        // Late by more than a frame (the loop was busy): on from now, without a burst.
        m_due = std::max(m_due + interval, now);
        if (m_image.size() != m_size) {
            m_image = QImage(m_size, QImage::Format_ARGB32);
            m_image.fill(qRgba(0, 0, 0, 255));
        }
        return m_image;
    }

private:
    double m_rate = kDefaultLossRate;
    QSize m_size = kDefaultFrameSize;
    QImage m_image;
    Clock::time_point m_due;
};

/// The input's state for the window, published at every change and at least every
/// kStatePeriod with the rate and the time since the last frame as of then. The loop's thread.
class StateReport
{
public:
    explicit StateReport(int inputIndex)
    {
        m_last.header.action = qint32(Action::Apply);
        m_last.payload.inputIndex = inputIndex;
    }

    /// Until the next report is due; 0 when it is.
    [[nodiscard]] int msUntilDue() const { return msUntil(m_due); }

    /// next: the state without its clock figures, which shown gives.
    template<typename Publish>
    void update(VideoState next, const SourceChannel &shown, Publish publish)
    {
        const VideoState &last = m_last.payload;
        const bool changed = next.primaryOnAir != last.primaryOnAir
            || next.primaryState != last.primaryState || next.primaryReason != last.primaryReason
            || next.secondaryState != last.secondaryState
            || next.secondaryReason != last.secondaryReason || next.output != last.output;
        if (!changed && Clock::now() < m_due)
            return;
        next.inputIndex = last.inputIndex;
        next.framesPerSecond = shown.framesPerSecond();
        next.msSinceLastFrame = shown.msSinceLastFrame();
        m_last.payload = next;
        publish(m_last);
        m_due = Clock::now() + kStatePeriod;
    }

private:
    Message<Event::VideoState> m_last;
    Clock::time_point m_due;
};

/// The preview of a frame: its own pixels, neither converted nor copied, read as BGRX, so that
/// the alpha byte (which a runtime's BGRX frames leave undefined) never shows. The preview shares
/// the frame's buffer: it goes back once the view lets go of it too.
QVideoFrame previewOf(const QImage &image)
{
    auto *shared = new QImage(image); // deleted by the cleanup of the image wrapping its pixels
    const QImage bgrx(shared->constBits(), shared->width(), shared->height(),
        shared->bytesPerLine(), QImage::Format_RGB32,
        [](void *held) { delete static_cast<QImage *>(held); }, shared);
    return QVideoFrame(bgrx);
}

} // namespace

VideoInput::VideoInput(int index, QObject *parent) : QThread(parent), m_inputIndex(index)
{
    qRegisterMetaType<VideoFrame>("VideoFrame");
    setObjectName(u"VideoInput (0x%1)"_s.arg(quintptr(this), 0, 16));
    // Automatic: queued into this object's thread when the change happens in the input's own.
    connect(this, &VideoInput::connectionChanged, this, &VideoInput::serializeState);
    subscribe<Command::VideoInput>(this, &VideoInput::onMessageReceived);
    // The sending ends (and a topic's relay, if it is new) belong to the thread that makes
    // them; made here they live in this object's thread rather than in the input's own,
    // which ends with the loop and would leave them stranded.
    registerSelf<Event::VideoInput>();
    registerSelf<Event::VideoFrame>();
    registerSelf<Event::VideoState>();
}

VideoInput::~VideoInput()
{
    requestInterruption();
    quit();
    // Never terminated: a thread killed while it holds a lock of the runtime or of the
    // allocator can leave the process deadlocked or corrupt. Every wait of the loop is bounded
    // (a capture waits kCaptureTimeoutMs at most), so it ends by itself soon after.
    if (!wait(kStopWaitMs)) {
        qCWarning(lcVideoInput) << "receive loop is still busy after" << kStopWaitMs
                                << "ms; waiting for it to end" << objectName();
        wait();
    }
}

void VideoInput::setSource(QString source, bool primary)
{
    const QMutexLocker locker(&m_stateMutex);
    QString &stored = primary ? m_primarySource : m_secondarySource;
    if (stored == source)
        return;
    if (primary && stored.isEmpty() && !m_primaryActive)
        m_awaitingPrimary = true;
    stored = source;
    m_states[primary ? 0 : 1] = source.isEmpty() ? SourceState::NotChosen : SourceState::Opening;
    m_activeSource = m_primaryActive ? m_primarySource : m_secondarySource;
    serializeState();
}

void VideoInput::setSourceInfo(QMap<QString, NdiSourceInfo> info)
{
    const QMutexLocker locker(&m_stateMutex);
    m_sourceInfo = std::move(info);
}

void VideoInput::setLossOutput(qint32 output)
{
    const QMutexLocker locker(&m_stateMutex);
    m_lossOutput = output == Output::BlackOutput || output == Output::TestPatternOutput
        ? Output(output)
        : Output::HoldOutput;
}

void VideoInput::onMessageReceived(const Message<Command::VideoInput> &message)
{
    setConnectionState(message.payload.connected);
    if (message.header.action != qint32(Action::Apply))
        return;
    if (!message.payload.primarySource.isEmpty())
        setSource(message.payload.primarySource, true);
    if (!message.payload.secondarySource.isEmpty())
        setSource(message.payload.secondarySource, false);
    if (message.payload.lossOutput != Output::LiveOutput)
        setLossOutput(message.payload.lossOutput);
    if (message.payload.initiateFailover)
        initiateFailover();
}

void VideoInput::setConnectionState(bool connected)
{
    if (m_connected.exchange(connected) != connected)
        Q_EMIT connectionChanged(m_inputIndex, connected);
}

void VideoInput::serializeState()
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

void VideoInput::initiateFailover()
{
    const QMutexLocker locker(&m_stateMutex);
    qCDebug(lcVideoInput) << "NdiInput::initiateFailover"; // the fixed log text
    const bool toPrimary = !m_primaryActive;
    const QString &target = toPrimary ? m_primarySource : m_secondarySource;
    const bool targetIsMedia = MediaSourceUrl::isMediaSource(target);
    if (m_sourceInfo.isEmpty() && !targetIsMedia) {
        qCDebug(lcVideoInput) << "Failover ignored, no sources available";
        return;
    }
    const SourceState targetState = m_states[toPrimary ? 0 : 1];
    const SourceState onAirState = m_states[toPrimary ? 1 : 0];
    // Never onto a source known not to deliver, nor away from a live one to one that has not
    // delivered yet: either would leave the fixtures without a picture.
    const bool notDelivering = targetState == SourceState::Stalled
        || targetState == SourceState::Failed
        || (targetState != SourceState::Live && onAirState == SourceState::Live);
    if (target.isEmpty() || (!targetIsMedia && !m_sourceInfo.contains(target)) || notDelivering) {
        qCDebug(lcVideoInput) << "Failover ignored, new source not available";
        return;
    }
    switchOnAir(toPrimary);
}

void VideoInput::switchOnAir(bool primary)
{
    const QString previous = m_primaryActive ? m_primarySource : m_secondarySource;
    m_primaryActive = primary;
    m_awaitingPrimary = false;
    setConnectionState(false);
    m_activeSource = m_primaryActive ? m_primarySource : m_secondarySource;
    qCInfo(lcVideoInput) << "Failover from" << previous << "to" << m_activeSource;
    serializeState();
}

VideoInput::Selection VideoInput::selection() const
{
    const QMutexLocker locker(&m_stateMutex);
    Selection selection;
    selection.primary = m_primarySource;
    selection.secondary = m_secondarySource;
    const auto listed = [this](const QString &name) -> std::optional<NdiSourceInfo> {
        const auto info = m_sourceInfo.constFind(name);
        if (info == m_sourceInfo.cend())
            return std::nullopt;
        return *info;
    };
    selection.primaryListed = listed(m_primarySource);
    selection.secondaryListed = listed(m_secondarySource);
    selection.anyListed = !m_sourceInfo.isEmpty();
    selection.primaryActive = m_primaryActive;
    selection.lossOutput = m_lossOutput;
    return selection;
}

void VideoInput::followStates(
    const SourceChannel &primary, const SourceChannel &secondary, bool primaryWasActive)
{
    const QMutexLocker locker(&m_stateMutex);
    m_states = {primary.state(), secondary.state()};
    // A cut by the operator during the turn stands; this turn's view is of the old choice.
    if (m_primaryActive != primaryWasActive)
        return;
    const SourceChannel &onAir = m_primaryActive ? primary : secondary;
    const SourceChannel &standby = m_primaryActive ? secondary : primary;
    if (m_awaitingPrimary && !m_primaryActive && primary.isLive())
        switchOnAir(true);
    else if (onAir.isDown() && standby.isLive())
        switchOnAir(!m_primaryActive);
}

void VideoInput::run()
{
    const QByteArray name = u"TEZ Input %1"_s.arg(inputIndex() + 1).toUtf8();
    SourceChannel primary(name);
    SourceChannel secondary(name + " (secondary)");
    LossFrames lossFrames;
    StateReport report(inputIndex());

    setConnectionState(false);
    while (!isInterruptionRequested()) {
        QCoreApplication::processEvents();
        const Selection selection = this->selection();
        primary.follow(selection.primary, selection.primaryListed, selection.anyListed);
        secondary.follow(selection.secondary, selection.secondaryListed, selection.anyListed);
        SourceChannel &onAir = selection.primaryActive ? primary : secondary;
        SourceChannel &standby = selection.primaryActive ? secondary : primary;
        const bool black = selection.lossOutput == Output::BlackOutput && !onAir.isLive();

        // Woken in time for the next report and, while black goes out, the next black frame.
        const int waitMs = std::min(report.msUntilDue(),
                                    black ? lossFrames.msUntilDue() : kCaptureTimeoutMs);
        const std::optional<SourceChannel::Frame> frame = onAir.capture(waitMs);
        standby.poll();
        onAir.update();
        standby.update();
        if (frame) {
            lossFrames.noteSize(frame->image.size());
            deliver(frame->image, frame->timestamp, selection.primaryActive);
        }
        followStates(primary, secondary, selection.primaryActive);

        // What the fixtures get and what the window is told, of the source on air now.
        bool primaryActive = true;
        {
            const QMutexLocker locker(&m_stateMutex);
            primaryActive = m_primaryActive;
        }
        const SourceChannel &shown = primaryActive ? primary : secondary;
        if (shown.isLive())
            lossFrames.noteRate(shown.framesPerSecond());
        const Output output = shown.isLive() ? Output::LiveOutput : selection.lossOutput;
        m_output.store(output, std::memory_order_relaxed);
        if (output == Output::BlackOutput) {
            if (const std::optional<QImage> image = lossFrames.take()) {
                VideoFrame blackFrame;
                blackFrame.inputIndex = inputIndex();
                blackFrame.image = *image;
                blackFrame.receivedAt = Clock::now();
                Q_EMIT gotVideoFrame(blackFrame);
            }
        }

        VideoState next;
        next.primaryOnAir = primaryActive;
        next.primaryState = primary.state();
        next.primaryReason = primary.reason();
        next.secondaryState = secondary.state();
        next.secondaryReason = secondary.reason();
        next.output = output;
        report.update(std::move(next), shown,
                      [this](const Message<Event::VideoState> &message) { publish(message); });
    }
}

void VideoInput::deliver(const QImage &image, qint64 timestamp, bool primaryActive)
{
    if (!isConnected()) {
        QString activeSource;
        {
            const QMutexLocker locker(&m_stateMutex);
            activeSource = m_activeSource;
        }
        if (MediaSourceUrl::isMediaSource(activeSource))
            qCDebug(lcVideoInput) << "Playing media source" << activeSource;
        else
            qCDebug(lcVideoInput) << "Connected to NDI stream" << activeSource;
        setConnectionState(true);
    }
    VideoFrame frame;
    frame.inputIndex = inputIndex();
    frame.image = image;
    frame.timestamp = timestamp;
    frame.receivedAt = Clock::now();
    Q_EMIT gotVideoFrame(frame);

    publishPreview(image, primaryActive);
}

void VideoInput::publishPreview(const QImage &image, bool primaryActive)
{
    // Made only for a view that takes it, and only once it has taken the last one: at most one
    // preview is on its way, and a stalled consumer finds the newest frame when it comes back
    // rather than a queue of old ones.
    if (!m_previewInFlight.isNull()
        || !MessageBroker::instance()->hasSharedSubscribers<topicKey<Event::VideoFrame>>())
        return;
    const QVideoFrame videoFrame = previewOf(image);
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
