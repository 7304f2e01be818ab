#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSet>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/output/outputframe.h>
#include <libtez/output/outputstate.h>
#include <libtez/tez_export.h>

class QTimer;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcOutput)

/// The output controls of the instance (blackout, intensity, freeze, test patterns, and mute,
/// test and identify of single fixtures), set by Command::Output and Command::FixtureOutput and
/// reported by Event::Output; on a backup, taken whole from the master it follows (adopt()).
/// A command with a value out of range is refused whole, with a warning. Nothing is kept across
/// restarts.
///
/// Lives in the backend thread, where commands are handled. Every change makes a new immutable
/// OutputState and swaps it in atomically; the streams take it with frame() once per frame from
/// their own threads, without a lock. Fades and identify are computed from the clock per frame;
/// the one timer here only publishes their progress (at start and end and four times a second
/// between), never moves a level.
class TEZ_EXPORT OutputControl : public QObject,
                                 public Subscriber<MessageCatalog::Command>,
                                 public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    using Clock = OutputState::Clock;
    /// The monotonic clock that fades and identify follow; tests hand in one of their own.
    using TimeSource = std::function<Clock::time_point()>;

    static constexpr int kProgressIntervalMs = 250;
    /// Longer fades and identify times are refused: far beyond any use, and their end would
    /// no longer fit the clock's range.
    static constexpr double kMaxSeconds = 24 * 3600.0;
    /// Fixtures with overrides of their own; further ones are refused.
    static constexpr std::size_t kMaxFixtureOverrides = 4096;

    explicit OutputControl(QObject *parent = nullptr, TimeSource clock = {});
    ~OutputControl() override;

    /// Any thread.
    [[nodiscard]] Clock::time_point now() const { return m_clock(); }
    /// The current snapshot. Any thread.
    [[nodiscard]] std::shared_ptr<const OutputState> state() const { return m_state.load(); }
    /// The current snapshot at the clock's now, for one frame; lossPattern as for OutputFrame.
    /// Any thread.
    [[nodiscard]] OutputFrame frame(TestPattern::Kind lossPattern = TestPattern::Kind::Off) const
    {
        return OutputFrame(state(), now(), lossPattern);
    }

public Q_SLOTS:
    /// Takes the output controls of the master this controller follows, whole, as the master
    /// reported them: the levels from where they are now, a fade on its way to its target over
    /// the part of its time that the remaining distance takes, identify for the time left. From
    /// then on commands of the bus are ignored (with one warning) until lead().
    void adopt(const MessagePayload<MessageCatalog::Event::Output> &reported);
    /// This controller leads again: commands of the bus apply.
    void lead();
    /// Whether the stream of streamIndex drives its fixtures on its own clock (no video).
    void setOwnClock(int streamIndex, bool running);
    void serializeState();

private Q_SLOTS:
    void onOutputCommand(const Message<MessageCatalog::Command::Output> &message);
    void onFixtureOutputCommand(const Message<MessageCatalog::Command::FixtureOutput> &message);
    void onStateRequest(const Message<MessageCatalog::Command::StateRequest> &message);
    void publishProgress();

private:
    void commit(OutputState next);
    /// True, with one warning per following, while the master's output controls are followed.
    [[nodiscard]] bool refusesCommands();
    void scheduleProgress();

    const TimeSource m_clock;
    std::atomic<std::shared_ptr<const OutputState>> m_state;
    // Single shot, named "progressTimer": the next publication of a fade's or identify's
    // progress or end.
    QTimer *m_progressTimer;
    QSet<int> m_ownClockStreams;
    bool m_adopted = false; // following a master's output controls
    bool m_refusalLogged = false; // since adopting them
};
