/*
 * Turns commands, or the state a master reports, into OutputState snapshots that other threads can
 * read at any time. A handler checks its whole command first, then changes a copy of the current
 * snapshot and gives it to commit(), which swaps it in, publishes it and arms the progress timer.
 * Each timeout runs publishProgress(), which drops expired entries, publishes again and rearms the
 * timer until nothing is changing. While m_adopted is set, adopt() supplies the state and the
 * command handlers refuse theirs; lead() turns that round.
 */
#include "outputcontrol.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcOutput, "libtez.output")

namespace {

using Clock = OutputState::Clock;

// isfinite() turns away NaN and infinity; 0 is valid and stands for a change without a fade.
bool isValidDuration(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0.0 && seconds <= OutputControl::kMaxSeconds;
}

// duration_cast cuts off towards zero, so a positive time shorter than one clock tick becomes 0.
Clock::duration durationOf(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Rounds up, so that time still left is never reported as 0: 0.2 ms gives 1. adopt() takes 0 as
// "not identifying", and a timer set from this value does not aim short of the end.
qint32 remainingMs(Clock::time_point now, Clock::time_point end)
{
    if (end <= now)
        return 0;
    return qint32(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
}

// A level reported on its way to target under a fade of fadeSeconds over the whole range:
// resumed from level, over the part of the fade that the distance left takes.
Fade resumedFade(double level, double target, double fadeSeconds, Clock::time_point now)
{
    // With a fade of 4 s over the whole range, going from 0.25 to 1.0 leaves a distance of 0.75
    // and so takes 3 s.
    const double seconds = std::abs(target - level) * fadeSeconds;
    return Fade(level, target, now, durationOf(seconds));
}

} // namespace

// An empty clock would throw when called, so it is replaced by Clock::now().
OutputControl::OutputControl(QObject *parent, TimeSource clock)
    : QObject(parent)
    , m_clock(clock ? std::move(clock) : TimeSource([] { return Clock::now(); }))
    , m_state(std::make_shared<const OutputState>())
    , m_progressTimer(new QTimer(this))
{
    m_progressTimer->setObjectName(u"progressTimer"_s);
    m_progressTimer->setSingleShot(true);
    m_progressTimer->setTimerType(Qt::PreciseTimer);
    connect(m_progressTimer, &QTimer::timeout, this, &OutputControl::publishProgress);
    subscribe<Command::Output>(this, &OutputControl::onOutputCommand);
    subscribe<Command::FixtureOutput>(this, &OutputControl::onFixtureOutputCommand);
    subscribe<Command::StateRequest>(this, &OutputControl::onStateRequest);
}

OutputControl::~OutputControl() = default;

// Builds the state from a default one rather than from the current snapshot, so overrides that the
// master does not report disappear here too.
void OutputControl::adopt(const MessagePayload<Event::Output> &reported)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const Clock::time_point now = m_clock();
    OutputState next;
    next.blackout = reported.blackout;
    next.blackoutFadeSeconds = reported.blackoutFadeSeconds;
    next.blackoutLevel = resumedFade(reported.blackoutLevel, reported.blackout ? 1.0 : 0.0,
                                     reported.blackoutFadeSeconds, now);
    next.intensity = reported.intensity;
    next.intensityFadeSeconds = reported.intensityFadeSeconds;
    next.intensityLevel = resumedFade(reported.intensityLevel, reported.intensity,
                                      reported.intensityFadeSeconds, now);
    next.freeze = reported.freeze;
    // A pattern name unknown here counts as Off, and the rest of the report still applies; a
    // command with such a name is refused instead.
    next.test = TestPattern::fromName(reported.test).value_or(TestPattern::Kind::Off);
    for (const FixtureOverride &reportedEntry : reported.fixtures) {
        // Id 0 names no fixture, and entries beyond the limit are left out without giving up the
        // others.
        if (reportedEntry.fixtureId == 0 || next.fixtures.size() >= kMaxFixtureOverrides)
            continue;
        OutputState::FixtureEntry &entry = next.entry(quint64(reportedEntry.fixtureId));
        entry.test = TestPattern::fromName(reportedEntry.test).value_or(TestPattern::Kind::Off);
        entry.muted = reportedEntry.muted;
        if (reportedEntry.identifyRemainingMs > 0) {
            // The report carries only the time left, so the flashing starts afresh from now, with
            // its white phase.
            entry.identifyStart = now;
            entry.identifyEnd = now + std::chrono::milliseconds(reportedEntry.identifyRemainingMs);
        }
    }
    next.prune(now);
    if (!m_adopted)
        qCInfo(lcOutput) << "Following the master's output controls";
    // m_refusalLogged stays as it is, so that repeated reports from the master do not bring the
    // warning back; lead() resets it.
    m_adopted = true;
    commit(std::move(next));
}

// The adopted state stays in force, and fades already under way run on; later commands change it
// from there.
void OutputControl::lead()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_adopted)
        qCInfo(lcOutput) << "Output controls follow this controller's commands again";
    m_adopted = false;
    m_refusalLogged = false;
}

// The first refusal logs, so handlers ask this last, after the action check: a message that would
// not be applied anyway must not use up the one warning.
bool OutputControl::refusesCommands()
{
    if (!m_adopted)
        return false;
    if (!m_refusalLogged) {
        qCWarning(lcOutput) << "Output commands ignored: this controller follows the master's"
                               " output controls; give them on the master";
        m_refusalLogged = true;
    }
    return true;
}

void OutputControl::onOutputCommand(const Message<Command::Output> &message)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (message.header.action != Action::Apply || refusesCommands())
        return;
    const auto &p = message.payload;
    if (p.setBlackout && !isValidDuration(p.blackoutFadeSeconds)) {
        qCWarning(lcOutput) << "Output command refused: blackout fade of" << p.blackoutFadeSeconds
                            << "seconds";
        return;
    }
    // Written as a negated range check because comparisons with NaN are false: NaN is refused
    // here, while "< 0 or > 1" would let it through.
    if (p.setIntensity && !(p.intensity >= 0.0 && p.intensity <= 1.0)) {
        qCWarning(lcOutput) << "Output command refused: intensity" << p.intensity
                            << "is outside 0 to 1";
        return;
    }
    if (p.setIntensity && !isValidDuration(p.intensityFadeSeconds)) {
        qCWarning(lcOutput) << "Output command refused: intensity fade of"
                            << p.intensityFadeSeconds << "seconds";
        return;
    }
    // An empty result means either that no pattern was asked for or that the name is unknown;
    // p.setTest tells the two apart.
    const std::optional<TestPattern::Kind> test =
            p.setTest ? TestPattern::fromName(p.test) : std::nullopt;
    if (p.setTest && !test) {
        qCWarning(lcOutput) << "Output command refused: unknown test pattern" << p.test;
        return;
    }

    // Nothing has been changed up to here, so a refused command leaves no half-applied state. The
    // time is read once, so both fades of one command start together.
    const Clock::time_point now = m_clock();
    const std::shared_ptr<const OutputState> current = state();
    OutputState next = *current;
    if (p.setBlackout) {
        next.blackout = p.blackout;
        next.blackoutFadeSeconds = p.blackoutFadeSeconds;
        // From wherever the level is now, also halfway through another fade.
        next.blackoutLevel = Fade(current->blackoutLevel.valueAt(now), p.blackout ? 1.0 : 0.0, now,
                                  durationOf(p.blackoutFadeSeconds));
    }
    if (p.setIntensity) {
        next.intensity = p.intensity;
        next.intensityFadeSeconds = p.intensityFadeSeconds;
        // Starts from the level at this moment: a new target given while the intensity passes 0.6
        // continues from 0.6 without a jump.
        next.intensityLevel = Fade(current->intensityLevel.valueAt(now), p.intensity, now,
                                   durationOf(p.intensityFadeSeconds));
    }
    if (p.setFreeze)
        next.freeze = p.freeze;
    if (test)
        next.test = *test;
    commit(std::move(next));
}

void OutputControl::onFixtureOutputCommand(const Message<Command::FixtureOutput> &message)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (message.header.action != Action::Apply || refusesCommands())
        return;
    const auto &p = message.payload;
    const auto id = quint64(p.fixtureId);
    if (id == 0) {
        qCWarning(lcOutput) << "Fixture output command refused: no fixture id";
        return;
    }
    const std::optional<TestPattern::Kind> test =
            p.setTest ? TestPattern::fromName(p.test) : std::nullopt;
    if (p.setTest && !test) {
        qCWarning(lcOutput) << "Fixture output command refused: unknown test pattern" << p.test
                            << "for fixture" << Qt::hex << id;
        return;
    }
    // Negative times are allowed, since they end a running identify; hence the limit is on the
    // absolute value. 0 leaves identify as it is.
    if (!std::isfinite(p.identifySeconds) || std::abs(p.identifySeconds) > kMaxSeconds) {
        qCWarning(lcOutput) << "Fixture output command refused: identify for"
                            << p.identifySeconds << "seconds for fixture" << Qt::hex << id;
        return;
    }

    const Clock::time_point now = m_clock();
    const std::shared_ptr<const OutputState> current = state();
    // The limit applies to new entries only: a fixture that already has one can still be changed
    // or cleared when the list is full.
    if (!current->find(id) && current->fixtures.size() >= kMaxFixtureOverrides) {
        qCWarning(lcOutput) << "Fixture output command refused: overrides of"
                            << kMaxFixtureOverrides << "fixtures are set already, not of"
                            << Qt::hex << id;
        return;
    }
    OutputState next = *current;
    OutputState::FixtureEntry &entry = next.entry(id);
    if (test)
        entry.test = *test;
    if (p.setMuted)
        entry.muted = p.muted;
    if (p.identifySeconds > 0.0) {
        entry.identifyStart = now;
        // At least one tick, as a tiny positive time would be cut to 0 and leave identifyEnd equal
        // to identifyStart.
        entry.identifyEnd = now + std::max(durationOf(p.identifySeconds), Clock::duration(1));
    } else if (p.identifySeconds < 0.0) {
        entry.identifyStart = {};
        entry.identifyEnd = {};
    }
    // entry() adds an entry even if the command sets nothing in it, so entries left without effect
    // are removed before the commit.
    next.prune(now);
    commit(std::move(next));
}

void OutputControl::onStateRequest(const Message<Command::StateRequest> &message)
{
    Q_UNUSED(message);
    serializeState();
}

void OutputControl::setOwnClock(int streamIndex, bool running)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The event carries one flag for all streams, so it is published only when the set turns from
    // empty to non-empty or back. A second stream starting its clock changes nothing in it.
    const bool before = !m_ownClockStreams.isEmpty();
    if (running)
        m_ownClockStreams.insert(streamIndex);
    else
        m_ownClockStreams.remove(streamIndex);
    if (before != !m_ownClockStreams.isEmpty())
        serializeState();
}

// Reading the snapshot, changing the copy and storing it are separate steps. They must stay in
// this object's thread, as a second writer could overwrite a change made in between.
void OutputControl::commit(OutputState next)
{
    // An equal state is neither stored nor published, so a repeated report or command without
    // effect causes no traffic.
    if (next == *state())
        return;
    // Stored first, because serializeState() and scheduleProgress() both read the snapshot back
    // through state().
    m_state.store(std::make_shared<const OutputState>(std::move(next)));
    serializeState();
    scheduleProgress();
}

void OutputControl::serializeState()
{
    const Clock::time_point now = m_clock();
    const std::shared_ptr<const OutputState> current = state();
    Message<Event::Output> message;
    message.header.action = Action::Apply;
    auto &p = message.payload;
    p.blackout = current->blackout;
    p.blackoutFadeSeconds = current->blackoutFadeSeconds;
    p.blackoutLevel = current->blackoutLevel.valueAt(now);
    p.intensity = current->intensity;
    p.intensityFadeSeconds = current->intensityFadeSeconds;
    p.intensityLevel = current->intensityLevel.valueAt(now);
    p.freeze = current->freeze;
    p.test = TestPattern::name(current->test);
    p.ownClock = !m_ownClockStreams.isEmpty();
    for (const OutputState::FixtureEntry &entry : current->fixtures) {
        // An identify may have run out while its entry waits for the next prune; such an entry is
        // left out of the report.
        if (entry.isEmptyAt(now))
            continue;
        p.fixtures.append({ qint64(entry.fixtureId), TestPattern::name(entry.test), entry.muted,
                            entry.identifiesAt(now) ? remainingMs(now, entry.identifyEnd) : 0 });
    }
    publish(message);
}

void OutputControl::publishProgress()
{
    const Clock::time_point now = m_clock();
    const std::shared_ptr<const OutputState> current = state();
    // Identifies that ran out leave their entries; the pixels went back at their end already.
    OutputState pruned = *current;
    pruned.prune(now);
    // Pruning only removes entries, so an equal count means nothing went and the snapshot can
    // stay.
    if (pruned.fixtures.size() != current->fixtures.size())
        m_state.store(std::make_shared<const OutputState>(std::move(pruned)));
    serializeState();
    scheduleProgress();
}

void OutputControl::scheduleProgress()
{
    const Clock::time_point now = m_clock();
    const std::shared_ptr<const OutputState> current = state();
    // This ends the chain of timeouts: publishProgress() has just published the final values, and
    // the next commit() starts the timer again if needed.
    if (!current->isChangingAt(now)) {
        m_progressTimer->stop();
        return;
    }
    // Four times a second while a level moves, and at each end of a fade or identify.
    const Clock::time_point step = now + std::chrono::milliseconds(kProgressIntervalMs);
    // The maximum never reaches the timer: isChangingAt() was true for the same now, so one of the
    // loops below finds an earlier time.
    Clock::time_point next = Clock::time_point::max();
    for (const Fade *fade : { &current->blackoutLevel, &current->intensityLevel }) {
        if (fade->isRunningAt(now))
            next = std::min({ next, fade->end(), step });
    }
    for (const OutputState::FixtureEntry &entry : current->fixtures) {
        if (entry.identifiesAt(now))
            next = std::min(next, entry.identifyEnd);
    }
    // With 600 ms of a fade left, the timeouts come after about 250, 250 and 100 ms. At least 1 ms
    // keeps the timer from firing again at once.
    m_progressTimer->start(std::max<int>(1, remainingMs(now, next)));
}
