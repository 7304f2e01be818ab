/*
 * Builds the JSON that remote clients read from a ShowState. Small functions each turn one part
 * into an object; update() puts together the parts asked for, and state() calls it for everything
 * but the fixtures, which it adds itself. A full state and a partial update therefore use the same
 * member names and shapes. Nothing is kept between calls, and the member names are the interface
 * that clients depend on.
 */
#include "showstatejson.h"

#include <algorithm>

#include "fixtureid.h"

using namespace Qt::StringLiterals;

namespace ShowStateJson {

namespace {

// Writes its members straight into the top-level object, unlike the other sections, which each get
// an object of their own.
void addPeers(QJsonObject &object, const ShowState &state)
{
    object.insert(u"role"_s, state.role);
    object.insert(u"ownId"_s, ShowState::peerIdText(state.ownId));
    // A master id of 0 means that there is none and becomes null, not "0x00000000". Both arms are
    // wrapped in QJsonValue because the conditional needs one common type.
    object.insert(u"master"_s, state.masterId ? QJsonValue(ShowState::peerIdText(state.masterId))
                                              : QJsonValue(QJsonValue::Null));
    QJsonArray peers;
    for (const PeerState &peer : state.peers) {
        peers.append(QJsonObject { { u"id"_s, ShowState::peerIdText(peer.peerId) },
                                   { u"address"_s, peer.address },
                                   { u"host"_s, peer.hostName },
                                   { u"master"_s, peer.peerId == state.masterId } });
    }
    object.insert(u"peers"_s, peers);
}

QJsonObject network(const ShowState::Network &network)
{
    return { { u"name"_s, network.interfaceName },
             { u"exists"_s, network.exists },
             { u"linkUp"_s, network.linkUp },
             { u"address"_s, network.address },
             { u"joined"_s, network.joined },
             { u"problem"_s, network.problem },
             { u"state"_s, network.stateText } };
}

// Sends the state as a word, so clients need not know the library's numbers.
QJsonObject source(const ShowState::Source &source)
{
    return { { u"name"_s, source.name },
             { u"state"_s, ShowState::sourceStateName(source.state) },
             { u"reason"_s, source.reason } };
}

} // namespace

// Also the answer to a PUT of the output, where the values are the expected ones rather than
// reported ones.
QJsonObject output(const ShowState::Output &output)
{
    return { { u"blackout"_s, output.blackout },
             { u"blackoutFade"_s, output.blackoutFadeSeconds },
             { u"blackoutLevel"_s, output.blackoutLevel },
             { u"intensity"_s, output.intensity },
             { u"intensityFade"_s, output.intensityFadeSeconds },
             { u"intensityLevel"_s, output.intensityLevel },
             { u"freeze"_s, output.freeze },
             { u"test"_s, output.test },
             { u"ownClock"_s, output.ownClock } };
}

// "onAir" uses the same two words as the answer to a source switch.
QJsonObject sources(const ShowState::Sources &sources)
{
    return { { u"primary"_s, source(sources.primary) },
             { u"secondary"_s, source(sources.secondary) },
             { u"onAir"_s, sources.primaryOnAir ? u"primary"_s : u"secondary"_s },
             { u"framesPerSecond"_s, sources.framesPerSecond },
             { u"output"_s, ShowState::videoOutputName(sources.output) } };
}

QJsonObject fixture(const ShowState::Fixture &fixture)
{
    const ShowState::Statistics &statistics = fixture.statistics;
    // Without samples the mean and deviation hold 0.0, which would read as a perfect round trip;
    // they are sent as null instead.
    const bool measured = statistics.roundTripSamples > 0;
    // Some values change form on the way. A resolution not yet known is a QSize of -1 by -1 and is
    // sent as 0 by 0. The remaining identify time goes from milliseconds to seconds, so 1500
    // becomes 1.5, and "identify" is true while any is left. The 64-bit counters are sent as
    // doubles, exact up to 2 to the power of 53.
    return {
        { u"id"_s, FixtureId::format(fixture.id) },
        { u"name"_s, fixture.name },
        { u"address"_s, fixture.address },
        { u"online"_s, fixture.online },
        { u"presenceTimedOut"_s, fixture.presenceTimedOut },
        { u"resolution"_s,
          QJsonObject { { u"width"_s, qMax(0, fixture.resolution.width()) },
                        { u"height"_s, qMax(0, fixture.resolution.height()) } } },
        { u"placement"_s,
          QJsonObject { { u"x"_s, fixture.placement.position.x() },
                        { u"y"_s, fixture.placement.position.y() },
                        { u"rotation"_s, double(fixture.placement.rotation) },
                        { u"zoom"_s, double(fixture.placement.zoom) },
                        { u"fromApplication"_s, fixture.useAppSettings } } },
        { u"test"_s, fixture.test },
        { u"muted"_s, fixture.muted },
        { u"identify"_s, fixture.identifyRemainingMs > 0 },
        { u"identifyRemaining"_s, fixture.identifyRemainingMs / 1000.0 },
        { u"statistics"_s,
          QJsonObject {
                  { u"roundTripMs"_s,
                    measured ? QJsonValue(statistics.roundTripMeanMs) : QJsonValue() },
                  { u"roundTripDeviationMs"_s,
                    measured ? QJsonValue(statistics.roundTripDeviationMs) : QJsonValue() },
                  { u"roundTripSamples"_s, statistics.roundTripSamples },
                  { u"statusRequestsSent"_s, double(statistics.statusRequestsSent) },
                  { u"statusRequestsUnanswered"_s, double(statistics.statusRequestsUnanswered) },
                  { u"datagramsPerSecond"_s, statistics.datagramsWrittenPerSecond },
                  { u"failedDatagramsPerSecond"_s, statistics.datagramsFailedPerSecond } } },
    };
}

// The complete picture, with offline fixtures included.
QJsonObject state(const ShowState &state)
{
    // With no fixture ids, update() leaves out the fixture members, which are added below.
    QJsonObject object = update(state,
                                ShowState::Section::Peers | ShowState::Section::Network
                                        | ShowState::Section::Sources
                                        | ShowState::Section::Output,
                                {});
    // The map is ordered by id, so the array is too. It is present even when empty, whereas an
    // update has it only when fixture ids were given.
    QJsonArray fixtures;
    for (const ShowState::Fixture &entry : state.fixtures)
        fixtures.append(fixture(entry));
    object.insert(u"fixtures"_s, fixtures);
    return object;
}

// Holds only the sections flagged, so a missing member means "not included", not "empty". Fixtures
// go by fixtureIds alone: the Fixtures flag is not looked at here, and setting it without ids adds
// nothing.
QJsonObject update(const ShowState &state, ShowState::Sections sections,
                   const QSet<quint64> &fixtureIds)
{
    QJsonObject object;
    if (sections.testFlag(ShowState::Section::Peers))
        addPeers(object, state);
    if (sections.testFlag(ShowState::Section::Network))
        object.insert(u"interface"_s, network(state.network));
    if (sections.testFlag(ShowState::Section::Sources))
        object.insert(u"sources"_s, sources(state.sources));
    if (sections.testFlag(ShowState::Section::Output))
        object.insert(u"output"_s, output(state.output));
    if (!fixtureIds.isEmpty()) {
        // A QSet has no fixed order; sorting makes the arrays come out by id, as in state().
        QList<quint64> ids = fixtureIds.values();
        std::sort(ids.begin(), ids.end());
        QJsonArray fixtures;
        QJsonArray removed;
        // An id that is no longer in the state is reported as removed. With ids 3 and 1 and a
        // state that holds only 1, "fixtures" has the entry for 1 and "removedFixtures" the id 3.
        // A fixture that merely went offline is still in the map and is sent whole.
        for (const quint64 id : std::as_const(ids)) {
            const auto found = state.fixtures.constFind(id);
            if (found != state.fixtures.cend())
                fixtures.append(fixture(*found));
            else
                removed.append(FixtureId::format(id));
        }
        // Inserted even if each id was removed and the array is empty; "removedFixtures" appears
        // only when it has entries.
        object.insert(u"fixtures"_s, fixtures);
        if (!removed.isEmpty())
            object.insert(u"removedFixtures"_s, removed);
    }
    return object;
}

} // namespace ShowStateJson
