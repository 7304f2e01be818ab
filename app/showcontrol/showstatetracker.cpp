/*
 * Folds bus events into one stored state and emits changed only where a comparison with the stored
 * value finds a difference. Network, sources and output go through updateSection, and peers are
 * compared in their own handler. Fixtures go through updateFixture, which also keeps the queue of
 * offline ids that bounds the table. Handlers store before they emit, so a directly connected slot
 * that calls state() sees the new values.
 */
#include "showstatetracker.h"

#include <QLoggingCategory>

#include "showcontrollogging.h"

using namespace MessageCatalog;
using Section = ShowState::Section;

namespace {

// The input whose sources the show control reports and switches: the one stream's.
constexpr qint32 kInputIndex = 0;

} // namespace

ShowStateTracker::ShowStateTracker(QObject *parent) : QObject(parent)
{
    subscribe<Event::PeerController>(this, &ShowStateTracker::onPeerController);
    subscribe<Event::NetworkState>(this, &ShowStateTracker::onNetworkState);
    subscribe<Event::VideoInput>(this, &ShowStateTracker::onVideoInput);
    subscribe<Event::VideoState>(this, &ShowStateTracker::onVideoState);
    subscribe<Event::Output>(this, &ShowStateTracker::onOutput);
    subscribe<Event::Fixture>(this, &ShowStateTracker::onFixture);
    subscribe<Event::FixtureStatistics>(this, &ShowStateTracker::onFixtureStatistics);
}

// Takes the comparison before the assignment, since afterwards both sides would be equal and
// changed would never go out. The 0 passed to changed stands where a fixture id would be.
void ShowStateTracker::updateSection(Section section, auto &target, const auto &value)
{
    const bool different = !(target == value);
    if (different)
        target = value;
    // Must follow the assignment: StartBlackout reads the output's blackout in its slot for this
    // signal and would otherwise judge by the previous report.
    Q_EMIT reported(section);
    if (different)
        Q_EMIT changed(section, 0);
}

void ShowStateTracker::onPeerController(const Message<Event::PeerController> &message)
{
    const auto &payload = message.payload;
    // These four members lie directly in the state, not in a struct of their own, so
    // updateSection, which takes a single target, cannot serve them.
    const bool different = m_state.role != payload.stateName || m_state.ownId != payload.ownId
            || m_state.masterId != payload.masterId || m_state.peers != payload.peers;
    if (different) {
        m_state.role = payload.stateName;
        m_state.ownId = payload.ownId;
        m_state.masterId = payload.masterId;
        m_state.peers = payload.peers;
    }
    Q_EMIT reported(Section::Peers);
    if (different)
        Q_EMIT changed(Section::Peers, 0);
}

void ShowStateTracker::onNetworkState(const Message<Event::NetworkState> &message)
{
    const auto &payload = message.payload;
    // Starts from defaults because the event fills the whole section; a field added to Network has
    // to be copied here too, or each report would reset it.
    ShowState::Network network;
    network.interfaceName = payload.interfaceName;
    network.exists = payload.exists;
    network.linkUp = payload.linkUp;
    network.address = payload.address;
    network.joined = payload.joined;
    network.problem = payload.problem;
    network.stateText = payload.stateText;
    updateSection(Section::Network, m_state.network, network);
}

void ShowStateTracker::onVideoInput(const Message<Event::VideoInput> &message)
{
    const auto &payload = message.payload;
    if (payload.inputIndex != kInputIndex)
        return;
    // Sources is filled by two events: this one brings the names, onVideoState the rest. Working
    // on a copy of the stored value keeps the other event's half, which a fresh Sources would
    // wipe.
    ShowState::Sources sources = m_state.sources;
    sources.primary.name = payload.primarySource;
    sources.secondary.name = payload.secondarySource;
    updateSection(Section::Sources, m_state.sources, sources);
}

void ShowStateTracker::onVideoState(const Message<Event::VideoState> &message)
{
    const auto &payload = message.payload;
    if (payload.inputIndex != kInputIndex)
        return;
    ShowState::Sources sources = m_state.sources;
    sources.primary.state = payload.primaryState;
    sources.primary.reason = payload.primaryReason;
    sources.secondary.state = payload.secondaryState;
    sources.secondary.reason = payload.secondaryReason;
    sources.primaryOnAir = payload.primaryOnAir;
    sources.framesPerSecond = payload.framesPerSecond;
    sources.output = payload.output;
    updateSection(Section::Sources, m_state.sources, sources);
}

void ShowStateTracker::onOutput(const Message<Event::Output> &message)
{
    const auto &payload = message.payload;
    ShowState::Output output;
    output.blackout = payload.blackout;
    output.blackoutFadeSeconds = payload.blackoutFadeSeconds;
    output.blackoutLevel = payload.blackoutLevel;
    output.intensity = payload.intensity;
    output.intensityFadeSeconds = payload.intensityFadeSeconds;
    output.intensityLevel = payload.intensityLevel;
    output.freeze = payload.freeze;
    output.test = payload.test;
    output.ownClock = payload.ownClock;
    updateSection(Section::Output, m_state.output, output);

    // The event lists only the fixtures with an override; every other one has none.
    QHash<quint64, const FixtureOverride *> overrides;
    // The hash holds pointers into the payload, so it must not outlive this call. Should an id be
    // listed twice, the later entry replaces the earlier.
    for (const FixtureOverride &entry : payload.fixtures)
        overrides.insert(quint64(entry.fixtureId), &entry);
    // The ids come from the table and online stays as it is, so updateFixture here only replaces a
    // value. It neither inserts an entry nor forgets one, either of which could invalidate the
    // iterators of this loop.
    for (const ShowState::Fixture &current : std::as_const(m_state.fixtures)) {
        ShowState::Fixture fixture = current;
        const FixtureOverride *entry = overrides.value(fixture.id);
        // No override and an override with an empty test both become "off", the name that ends a
        // pattern.
        fixture.test = entry && !entry->test.isEmpty() ? entry->test : QStringLiteral("off");
        fixture.muted = entry && entry->muted;
        fixture.identifyRemainingMs = entry ? entry->identifyRemainingMs : 0;
        if (!(fixture == current))
            updateFixture(fixture);
    }
}

void ShowStateTracker::onFixture(const Message<Event::Fixture> &message)
{
    const auto &payload = message.payload;
    const auto id = quint64(payload.fixtureId);
    const auto found = m_state.fixtures.constFind(id);
    switch (message.header.action) {
    case Action::Added: {
        // A returning fixture keeps its stored name, settings and statistics until new reports
        // come. A repeated Added for one already online yields an equal copy, which updateFixture
        // drops without a signal.
        ShowState::Fixture fixture = found != m_state.fixtures.cend() ? *found
                                                                      : ShowState::Fixture {};
        fixture.id = id;
        fixture.online = true;
        updateFixture(fixture);
        break;
    }
    case Action::Removed:
        // A second Removed, or one for an unknown id, changes nothing, so a fixture keeps its
        // place in the offline queue.
        if (found != m_state.fixtures.cend() && found->online) {
            ShowState::Fixture fixture = *found;
            fixture.online = false;
            fixture.identifyRemainingMs = 0;
            updateFixture(fixture);
        }
        break;
    case Action::Apply:
        // Only a fixture announced before: a late report of one that left must not bring it
        // back.
        if (found != m_state.fixtures.cend()) {
            // Leaves online alone: a report for a fixture listed as offline refreshes its details
            // but does not put it back online.
            ShowState::Fixture fixture = *found;
            fixture.name = payload.name;
            fixture.address = payload.ipAddress;
            fixture.presenceTimedOut = payload.presenceTimedOut;
            fixture.resolution = payload.resolution;
            fixture.placement = payload.fixtureSettings;
            fixture.useAppSettings = payload.useAppSettings;
            updateFixture(fixture);
        }
        break;
    default:
        break;
    }
    // Goes out even when the event was ignored above, and here after changed, while updateSection
    // emits it before.
    Q_EMIT reported(Section::Fixtures);
}

void ShowStateTracker::onFixtureStatistics(const Message<Event::FixtureStatistics> &message)
{
    const auto &payload = message.payload;
    const auto found = m_state.fixtures.constFind(quint64(payload.fixtureId));
    // An id never added, or already forgotten, gets no entry from statistics, and no reported
    // signal either.
    if (found == m_state.fixtures.cend())
        return;
    ShowState::Fixture fixture = *found;
    fixture.statistics.roundTripSamples = payload.roundTripSamples;
    fixture.statistics.roundTripMeanMs = payload.roundTripMeanMs;
    fixture.statistics.roundTripDeviationMs = payload.roundTripDeviationMs;
    fixture.statistics.statusRequestsSent = payload.statusRequestsSent;
    fixture.statistics.statusRequestsUnanswered = payload.statusRequestsUnanswered;
    fixture.statistics.datagramsWrittenPerSecond = payload.datagramsWrittenPerSecond;
    fixture.statistics.datagramsFailedPerSecond = payload.datagramsFailedPerSecond;
    updateFixture(fixture);
    Q_EMIT reported(Section::Fixtures);
}

// Keeps the rule that m_offlineOrder holds the id of each offline entry exactly once. Callers pass
// a changed copy, not a reference into the table, which would always compare equal to itself.
void ShowStateTracker::updateFixture(const ShowState::Fixture &fixture)
{
    auto found = m_state.fixtures.find(fixture.id);
    const bool known = found != m_state.fixtures.end();
    if (known && *found == fixture)
        return;
    // Read before the entry is overwritten, as found then points at the new value.
    const bool wasOnline = known && found->online;
    if (known)
        *found = fixture;
    else
        m_state.fixtures.insert(fixture.id, fixture);
    // Only a transition touches the queue: coming back removes the id, going offline appends it.
    // An offline fixture that merely gets new details keeps its place, so late reports do not
    // delay its being forgotten.
    if (known && !wasOnline && fixture.online)
        m_offlineOrder.removeOne(fixture.id);
    else if (!fixture.online && (wasOnline || !known))
        m_offlineOrder.append(fixture.id);
    Q_EMIT changed(Section::Fixtures, fixture.id);
    // One removal is enough, since a call appends at most one id: the 1025th offline fixture makes
    // the size 1025, and forgetting the oldest brings it back to 1024.
    if (m_offlineOrder.size() > kMaximumOfflineFixtures)
        forgetOldestOffline();
}

// Needs a non-empty queue, which the size check in updateFixture ensures. The signal follows the
// removal, so listeners no longer find the id in the state.
void ShowStateTracker::forgetOldestOffline()
{
    const quint64 id = m_offlineOrder.takeFirst();
    m_state.fixtures.remove(id);
    qCDebug(lcShowControl) << "forgetting the offline fixture" << Qt::hex << id;
    Q_EMIT changed(Section::Fixtures, id);
}
