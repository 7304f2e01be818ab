#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/video/framereceiver.h>
#include <libtez/video/ndisourceinfo.h>

class NdiReceiver;

/// One of the two sources of a video input, its primary or its secondary, as the input's
/// receive loop plays it: a runtime source through an NdiReceiver of its own, a media source
/// through a MediaReceiver. On air or standing by, it is kept open and watched, so that its state
/// (opening, live, stalled, cannot play and why) is known at every turn and a cut to it finds it
/// already delivering. A media source that cannot play or has stopped is opened again every few
/// seconds; its state and reason hold until it delivers again.
///
/// Made, used and destroyed in the input's loop thread. The runtime's buffers behind its frames
/// go back in whichever thread releases the last copy (see ReceiverLink).
class SourceChannel
{
public:
    using Clock = std::chrono::steady_clock;
    using State = MessagePayload<MessageCatalog::Event::VideoState>::SourceState;

    /// Without a frame for this long, a source that delivered counts as stalled.
    static constexpr std::chrono::milliseconds kStallTime {1100};
    /// A source that has not delivered yet has this long for its first frame (probing a network
    /// stream or finding a runtime source can take seconds) before it counts as not delivering.
    static constexpr std::chrono::milliseconds kOpenTime {10000};
    /// A media source that cannot play, or has stopped, is opened again this often.
    static constexpr std::chrono::milliseconds kRetryTime {3000};
    /// A standby is looked at this often.
    static constexpr std::chrono::milliseconds kPollInterval {100};

    using Frame = FrameReceiver::Frame;

    /// receiverName: the name the runtime's receiver gets, when one is made.
    explicit SourceChannel(QByteArray receiverName);
    ~SourceChannel();
    SourceChannel(const SourceChannel &) = delete;
    SourceChannel &operator=(const SourceChannel &) = delete;

    /// The source to play, once per turn: its stored name (empty for none) and, for a runtime
    /// source, its entry in the runtime's table when listed. anyListed: the runtime lists some
    /// source, so its scans are under way. A new name starts afresh.
    void follow(
        const QString &source, const std::optional<NdiSourceInfo> &listed, bool anyListed);
    /// On air: waits up to timeoutMs for the next frame (the whole time when nothing can come).
    [[nodiscard]] std::optional<Frame> capture(int timeoutMs);
    /// Standing by: takes, without waiting and without handing on, what has come since the last
    /// look (at most every kPollInterval).
    void poll();
    /// Brings the state up to now and reopens a media source that is due; once per turn, after
    /// capture() or poll().
    void update();

    [[nodiscard]] const QString &source() const { return m_source; }
    [[nodiscard]] State state() const { return m_state; }
    /// Why it cannot play, in its backend's words; empty unless the state is Failed.
    [[nodiscard]] QString reason() const;
    [[nodiscard]] bool isLive() const { return m_state == State::Live; }
    /// As the on-air source: not delivering, so that a live standby should take over. Failed,
    /// stalled, none chosen, or no first frame within kOpenTime.
    [[nodiscard]] bool isDown() const;
    /// Frames handed on by capture() over the last second; 0 while not live.
    [[nodiscard]] double framesPerSecond() const;
    /// Since the last frame captured or seen standing by; -1 before the first.
    [[nodiscard]] qint64 msSinceLastFrame() const;

private:
    void reset(const QString &source);
    void followRuntime(const std::optional<NdiSourceInfo> &listed, bool anyListed);
    void openMedia();
    /// Lets go of the receiver; it is closed on a pool thread, as closing a player waits for
    /// its thread.
    void retire();
    void reopenMediaIfDue();
    void noteFrame(bool handedOn);
    void setFailure(const QString &reason);

    const QByteArray m_receiverName;
    QString m_source;
    bool m_isMedia = false;
    State m_state = State::NotChosen;
    QString m_failure; // why it cannot play, until it delivers again
    Clock::time_point m_failedAt;
    Clock::time_point m_now = Clock::now(); // as of the last update()
    Clock::time_point m_chosenAt = m_now;
    std::optional<Clock::time_point> m_lastFrameAt;
    Clock::time_point m_lastPollAt;
    // Times of the last frames handed on, a ring, for the rate over the last second.
    std::array<Clock::time_point, 256> m_frameTimes {};
    size_t m_frameTimeCount = 0;
    size_t m_frameTimeNext = 0;

    // The chosen source's receiver, made when it is chosen (a media source) or named (a runtime
    // source); none while nothing is chosen.
    std::unique_ptr<FrameReceiver> m_receiver;
    NdiReceiver *m_runtime = nullptr; // m_receiver, for a runtime source

    // Runtime source: whether the runtime lists it, and lists any source at all (its scans are
    // under way).
    bool m_listed = false;
    bool m_anyListed = false;
    std::optional<Clock::time_point> m_unlistedSince;

    // Media source.
    Clock::time_point m_openedAt;
    bool m_deliveredSinceOpen = false;
};
