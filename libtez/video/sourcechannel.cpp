/*
 * Keeps one chosen source open and works out, turn by turn, whether it is delivering. Each turn
 * calls follow(), then capture() or poll(), then update(): the first settles which receiver
 * exists, the second records frame times through noteFrame(), and the third turns those times and
 * any failure into the state. The getters measure against m_now, the moment of the last update(),
 * so they agree with each other within a turn. Media sources are reopened from update(), while a
 * runtime source keeps its receiver until another source is chosen.
 */
#include "sourcechannel.h"

#include <QLoggingCategory>
#include <QThreadPool>

#include <thread>

#include <libtez/video/mediareceiver.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndireceiver.h>
#include <libtez/video/videoinput.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QString notFound()
{
    return u"not found on the network"_s;
}

} // namespace

SourceChannel::SourceChannel(QByteArray receiverName) : m_receiverName(std::move(receiverName)) { }

SourceChannel::~SourceChannel() = default;

void SourceChannel::follow(
    const QString &source, const std::optional<NdiSourceInfo> &listed, bool anyListed)
{
    if (source != m_source)
        reset(source);
    if (m_source.isEmpty())
        return;
    if (m_isMedia) {
        if (!m_receiver)
            openMedia();
        return;
    }
    followRuntime(listed, anyListed);
}

void SourceChannel::reset(const QString &source)
{
    // The old source's frames must not pass for the new one's: its receiver goes with it.
    retire();
    m_isMedia = MediaSourceUrl::isMediaSource(source);
    m_source = source;
    m_state = source.isEmpty() ? State::NotChosen : State::Opening;
    m_failure.clear();
    m_chosenAt = Clock::now();
    m_lastFrameAt.reset();
    // Zeroing the count is enough to forget the old rate: the ring is read backwards from
    // m_frameTimeNext for that many entries, so old times are not reached.
    m_frameTimeCount = 0;
    m_listed = false;
    m_unlistedSince.reset();
    if (!source.isEmpty() && !m_isMedia) {
        auto runtime = std::make_unique<NdiReceiver>(m_receiverName);
        m_runtime = runtime.get();
        m_receiver = std::move(runtime);
    }
}

void SourceChannel::followRuntime(const std::optional<NdiSourceInfo> &listed, bool anyListed)
{
    m_anyListed = anyListed;
    m_listed = listed.has_value();
    if (!listed) {
        // Only the first turn without a listing sets the time, so update() measures the whole
        // absence.
        if (!m_unlistedSince) {
            m_unlistedSince = Clock::now();
            qCDebug(lcVideoInput) << "source info does not contain" << m_source;
        }
        return;
    }
    m_unlistedSince.reset();
    // Being listed disproves only this reason; a failure from the receiver itself stays until a
    // frame arrives.
    if (m_failure == notFound())
        m_failure.clear();
    // m_runtime is set here, since reset() makes an NdiReceiver for every non-empty source that is
    // not media.
    m_runtime->follow(listed);
}

std::optional<SourceChannel::Frame> SourceChannel::capture(int timeoutMs)
{
    if (!m_receiver) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return std::nullopt;
    }
    std::optional<Frame> frame = m_receiver->capture(timeoutMs);
    if (frame)
        noteFrame(true);
    return frame;
}

void SourceChannel::poll()
{
    const Clock::time_point now = Clock::now();
    if (now - m_lastPollAt < kPollInterval)
        return;
    m_lastPollAt = now;
    if (m_receiver && m_receiver->skip())
        noteFrame(false);
}

void SourceChannel::noteFrame(bool handedOn)
{
    m_lastFrameAt = Clock::now();
    // A frame from either path ends the failure, but only frames handed on enter the ring, so a
    // standby's polling does not count towards the rate.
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
    if (m_receiver && !m_receiver->failure().isEmpty())
        setFailure(m_receiver->failure());
    if (m_isMedia) {
        // If other sources are listed, 1.1 s of absence is enough to fail; with an empty list it
        // takes 10 s. A source that has delivered is not failed this way and goes to Stalled
        // instead.
        reopenMediaIfDue();
    } else if (!m_lastFrameAt && m_unlistedSince
        && m_now - *m_unlistedSince >= (m_anyListed ? kStallTime : kOpenTime)) {
        // Scans are under way and it is not among them; before the first scan it may yet come.
        setFailure(notFound());
    }
    // Failure is tested first, so a source that fails 0.2 s after its last frame shows Failed at
    // once rather than Live until the stall time has passed.
    if (!m_failure.isEmpty() && (!m_lastFrameAt || *m_lastFrameAt <= m_failedAt))
        m_state = State::Failed;
    else if (m_lastFrameAt && m_now - *m_lastFrameAt < kStallTime)
        m_state = State::Live;
    else if (m_lastFrameAt)
        m_state = State::Stalled;
    else
        m_state = State::Opening;
}

void SourceChannel::retire()
{
    m_runtime = nullptr;
    if (!m_receiver)
        return;
    // Closing a player waits for its thread, which can take a while; the loop goes on meanwhile.
    // The task holds the only reference, so the receiver is closed on the pool thread.
    std::shared_ptr<FrameReceiver> retired = std::move(m_receiver);
    QThreadPool::globalInstance()->start([retired = std::move(retired)] {});
}

void SourceChannel::openMedia()
{
    m_receiver = std::make_unique<MediaReceiver>(m_source);
    m_openedAt = Clock::now();
    m_deliveredSinceOpen = false;
}

// A reported failure is retried 3 s after opening, and a stream that stopped 3 s after its last
// frame. One that is silent since opening gets 10 s, or 3 s if a failure still stands from an
// earlier attempt. m_failure is not cleared by reopening, so the state does not flicker to Opening
// between attempts.
void SourceChannel::reopenMediaIfDue()
{
    if (!m_receiver)
        return;
    const Clock::duration sinceOpen = m_now - m_openedAt;
    bool due = false;
    if (!m_receiver->failure().isEmpty())
        due = sinceOpen >= kRetryTime;
    else if (m_deliveredSinceOpen)
        due = m_now - *m_lastFrameAt >= kRetryTime; // it has stopped
    else
        due = sinceOpen >= (m_failure.isEmpty() ? kOpenTime : kRetryTime);
    if (!due)
        return;
    qCDebug(lcMediaInput) << "opening media source" << m_source << "again";
    retire();
    openMedia();
}

void SourceChannel::setFailure(const QString &reason)
{
    // A repeated reason keeps its first time and is logged once, though update() passes it in
    // every turn.
    if (reason == m_failure)
        return;
    m_failure = reason;
    m_failedAt = Clock::now();
    if (m_isMedia)
        qCWarning(lcMediaInput).noquote()
            << "cannot play media source" << m_source << ":" << reason;
    else
        qCDebug(lcVideoInput) << "cannot play NDI source" << m_source << ":" << reason;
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
    // m_frameTimeNext is the slot to be written next, so the newest entry is one before it; adding
    // the size first avoids going below zero. With next at 0, (0 + 256 - 1) % 256 gives 255.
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
    // Frames bound one interval fewer than their number: 25 frames 40 ms apart span 0.96 s, and 24
    // / 0.96 gives 25.
    return inWindow >= 2 && span > 0 ? double(inWindow - 1) / span : 0.0;
}

qint64 SourceChannel::msSinceLastFrame() const
{
    if (!m_lastFrameAt)
        return -1;
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - *m_lastFrameAt).count();
}
