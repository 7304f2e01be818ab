/*
 * Feeds made-up bus messages from a LibraryStandIn to a ShowStateTracker and checks what state the
 * tracker has built from them. Some checks read state() directly, others go through ShowStateJson,
 * so they also fix the JSON form of ids, nulls and names. The state is read straight after
 * publishing, with no wait, so the tests rely on the tracker handling a message before publish()
 * returns. Where the change signal matters, a QSignalSpy records it from the moment the spy is
 * built.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "app/showcontrol/showstatejson.h"
#include "app/showcontrol/showstatetracker.h"
#include "showcontrolprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// The leading zero byte shows whether ids are padded: the JSON must read 0x00112233445566ff, with
// all 16 digits. The value also fits a qint64, so the casts in the messages keep it unchanged.
constexpr quint64 kFixture = 0x00112233445566ffULL;

} // namespace

// Holds no members: each test function builds its own tracker, so no tracker state passes from one
// to the next.
class tst_ShowStateTracker : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheLibraryDefaults();
    void eventsBecomeTheState();
    void overridesFollowTheOutputEvent();
    void fixturesGoOfflineAndStayListed();
    void lateReportDoesNotBringBackAFixture();
    void offlineFixturesAreBounded();
    void updateNamesOnlyWhatChanged();
};

void tst_ShowStateTracker::startsWithTheLibraryDefaults()
{
    ShowStateTracker tracker;
    const QJsonObject output = ShowStateJson::state(tracker.state()).value(u"output"_s).toObject();
    QCOMPARE(output.value(u"blackout"_s), QJsonValue(false));
    QCOMPARE(output.value(u"intensity"_s), QJsonValue(1.0));
    QCOMPARE(output.value(u"freeze"_s), QJsonValue(false));
    QCOMPARE(output.value(u"test"_s), QJsonValue(u"off"_s));
    // QJsonValue() is null, while a missing key would give undefined, and the two do not compare
    // equal. So "master" has to be present and null while no master is known.
    QCOMPARE(ShowStateJson::state(tracker.state()).value(u"master"_s), QJsonValue());
}

void tst_ShowStateTracker::eventsBecomeTheState()
{
    ShowStateTracker tracker;
    LibraryStandIn library;

    Message<Event::PeerController> peers;
    peers.payload.stateName = u"Master"_s;
    // The top bit is set, so as a qint32 this is -1978987507. The JSON must still read 0x8a0b0c0d,
    // which fails if the id is sign-extended on its way to hex.
    peers.payload.ownId = qint32(0x8a0b0c0d);
    peers.payload.masterId = qint32(0x8a0b0c0d);
    peers.payload.peers = { PeerState { 0x11, u"10.0.0.2"_s, u"backup"_s } };
    library.publish(peers);

    Message<Event::NetworkState> network;
    network.payload.interfaceName = u"eth1"_s;
    network.payload.exists = true;
    network.payload.linkUp = true;
    network.payload.stateText = u"eth1: connected"_s;
    library.publish(network);

    Message<Event::VideoInput> input;
    input.payload.primarySource = u"Camera A"_s;
    input.payload.secondarySource = u"File: loop.mkv"_s;
    library.publish(input);
    Message<Event::VideoState> video;
    // This flag alone decides "onAir": false must come out as "secondary", whatever the two source
    // states are.
    video.payload.primaryOnAir = false;
    video.payload.primaryState = MessagePayload<Event::VideoState>::Stalled;
    video.payload.secondaryState = MessagePayload<Event::VideoState>::Live;
    library.publish(video);

    library.addFixture(kFixture, u"Wall 1"_s, u"10.0.0.100"_s);
    Message<Event::FixtureStatistics> statistics;
    // Messages carry the fixture id signed, the tracker looks it up unsigned. The statistics only
    // land on the fixture added above if both forms mean the same id.
    statistics.payload.fixtureId = qint64(kFixture);
    statistics.payload.roundTripSamples = 4;
    statistics.payload.roundTripMeanMs = 1.5;
    statistics.payload.datagramsWrittenPerSecond = 60.0;
    library.publish(statistics);

    const QJsonObject state = ShowStateJson::state(tracker.state());
    QCOMPARE(state.value(u"role"_s), QJsonValue(u"Master"_s));
    QCOMPARE(state.value(u"master"_s), QJsonValue(u"0x8a0b0c0d"_s));
    // Were the array empty, at(0) would give undefined and toObject() an empty object, so the
    // comparisons below would fail rather than crash.
    const QJsonObject peer = state.value(u"peers"_s).toArray().at(0).toObject();
    // Peer ids are padded to 8 hex digits, fixture ids to 16.
    QCOMPARE(peer.value(u"id"_s), QJsonValue(u"0x00000011"_s));
    QCOMPARE(peer.value(u"host"_s), QJsonValue(u"backup"_s));
    QCOMPARE(state.value(u"interface"_s).toObject().value(u"state"_s),
             QJsonValue(u"eth1: connected"_s));
    const QJsonObject sources = state.value(u"sources"_s).toObject();
    QCOMPARE(sources.value(u"onAir"_s), QJsonValue(u"secondary"_s));
    QCOMPARE(sources.value(u"primary"_s).toObject().value(u"name"_s), QJsonValue(u"Camera A"_s));
    QCOMPARE(sources.value(u"primary"_s).toObject().value(u"state"_s), QJsonValue(u"stalled"_s));
    QCOMPARE(sources.value(u"secondary"_s).toObject().value(u"state"_s), QJsonValue(u"live"_s));
    const QJsonObject fixture = state.value(u"fixtures"_s).toArray().at(0).toObject();
    QCOMPARE(fixture.value(u"id"_s), QJsonValue(u"0x00112233445566ff"_s));
    QCOMPARE(fixture.value(u"name"_s), QJsonValue(u"Wall 1"_s));
    QCOMPARE(fixture.value(u"address"_s), QJsonValue(u"10.0.0.100"_s));
    QCOMPARE(fixture.value(u"online"_s), QJsonValue(true));
    const QJsonObject measured = fixture.value(u"statistics"_s).toObject();
    QCOMPARE(measured.value(u"roundTripMs"_s), QJsonValue(1.5));
    QCOMPARE(measured.value(u"datagramsPerSecond"_s), QJsonValue(60.0));

    // No sample: the round trip is not measured, which is not 0 ms.
    statistics.payload.roundTripSamples = 0;
    // The message still carries a mean of 1.5, so only the sample count of 0 can turn the value
    // into null.
    library.publish(statistics);
    const QJsonObject unmeasured = ShowStateJson::state(tracker.state())
                                           .value(u"fixtures"_s)
                                           .toArray()
                                           .at(0)
                                           .toObject()
                                           .value(u"statistics"_s)
                                           .toObject();
    QCOMPARE(unmeasured.value(u"roundTripMs"_s), QJsonValue());
}

// Each output event carries the full list of fixture overrides, so the second event has to undo
// what the first one set on a fixture it no longer names.
void tst_ShowStateTracker::overridesFollowTheOutputEvent()
{
    ShowStateTracker tracker;
    LibraryStandIn library;
    library.addFixture(kFixture, u"A"_s, u"10.0.0.1"_s);
    library.addFixture(2, u"B"_s, u"10.0.0.2"_s);

    MessagePayload<Event::Output> output;
    output.blackout = true;
    // The values are the fixture id, the test pattern, muted, and the milliseconds of identify
    // left.
    output.fixtures = { FixtureOverride { qint64(kFixture), u"red"_s, true, 4000 } };
    library.publishOutput(output);
    const ShowState::Fixture &a = tracker.state().fixtures.value(kFixture);
    QCOMPARE(a.test, u"red"_s);
    QVERIFY(a.muted);
    QCOMPARE(a.identifyRemainingMs, 4000);
    QVERIFY(tracker.state().output.blackout);

    // Left out of the next event: the override is over.
    output.fixtures = { FixtureOverride { 2, QString(), false, 1000 } };
    // Fixture 2 has an override with an empty pattern name, which the state must show as "off",
    // the same word as for no pattern.
    library.publishOutput(output);
    // Looked up anew, because value() returns a copy: the earlier reference still holds the state
    // after the first event.
    const ShowState::Fixture &after = tracker.state().fixtures.value(kFixture);
    QCOMPARE(after.test, u"off"_s);
    QVERIFY(!after.muted);
    QCOMPARE(after.identifyRemainingMs, 0);
    QCOMPARE(tracker.state().fixtures.value(2).test, u"off"_s);
    // A lookup of an unknown id would give a default entry, so the 1000 also proves that the
    // override reached fixture 2.
    QCOMPARE(tracker.state().fixtures.value(2).identifyRemainingMs, 1000);
}

void tst_ShowStateTracker::fixturesGoOfflineAndStayListed()
{
    ShowStateTracker tracker;
    LibraryStandIn library;
    library.addFixture(kFixture, u"A"_s, u"10.0.0.1"_s);
    QVERIFY(tracker.state().onlineFixture(kFixture));
    library.removeFixture(kFixture);
    QVERIFY(!tracker.state().onlineFixture(kFixture));
    // Removal only clears the online mark. The entry keeps its name, so an offline fixture can
    // still be shown by it.
    QCOMPARE(tracker.state().fixtures.value(kFixture).name, u"A"_s);
    library.addFixture(kFixture, u"A"_s, u"10.0.0.1"_s);
    QVERIFY(tracker.state().onlineFixture(kFixture));
}

void tst_ShowStateTracker::lateReportDoesNotBringBackAFixture()
{
    ShowStateTracker tracker;
    LibraryStandIn library;
    Message<Event::Fixture> report;
    report.payload.fixtureId = qint64(kFixture);
    report.payload.name = u"ghost"_s;
    // The id is unknown here. A report may update a fixture but must not create one, or a message
    // overtaken by the removal would list it again.
    library.publish(report);
    QVERIFY(tracker.state().fixtures.isEmpty());

    library.addFixture(kFixture, u"A"_s, u"10.0.0.1"_s);
    library.removeFixture(kFixture);
    // Now the id is known but offline. The entry may stay, but the report must not turn it online.
    library.publish(report);
    QVERIFY(!tracker.state().onlineFixture(kFixture));
}

void tst_ShowStateTracker::offlineFixturesAreBounded()
{
    ShowStateTracker tracker;
    LibraryStandIn library;
    QSignalSpy changed(&tracker, &ShowStateTracker::changed);
    // Ten more than the tracker keeps. Ids 1 to 10 must drop out and 11 is the oldest one left.
    constexpr int kIds = ShowStateTracker::kMaximumOfflineFixtures + 10;
    for (quint64 id = 1; id <= kIds; ++id) {
        library.addFixture(id, u"F"_s, u"10.0.0.1"_s);
        library.removeFixture(id);
    }
    library.addFixture(kFixture, u"online"_s, u"10.0.0.1"_s);
    // The online fixture comes on top of the limit, which counts offline ones only.
    QCOMPARE(tracker.state().fixtures.size(), ShowStateTracker::kMaximumOfflineFixtures + 1);
    // The longest gone are forgotten first; the online one stays.
    QVERIFY(!tracker.state().fixtures.contains(1));
    QVERIFY(!tracker.state().fixtures.contains(10));
    QVERIFY(tracker.state().fixtures.contains(11));
    QVERIFY(tracker.state().onlineFixture(kFixture));
    // A forgotten fixture is a change of the fixture section, under its id.
    const auto forgotten = std::find_if(changed.cbegin(), changed.cend(), [](const auto &args) {
        // The signal carries the section first and the fixture id second. The template keyword is
        // needed because the type of args is itself a template parameter.
        return args.at(1).toULongLong() == 1 && args.at(0).template value<ShowState::Section>()
                == ShowState::Section::Fixtures;
    });
    QVERIFY(forgotten != changed.cend());
}

void tst_ShowStateTracker::updateNamesOnlyWhatChanged()
{
    ShowStateTracker tracker;
    LibraryStandIn library;
    library.addFixture(kFixture, u"A"_s, u"10.0.0.1"_s);
    library.addFixture(2, u"B"_s, u"10.0.0.2"_s);
    // Built after both fixtures were added, so their signals are not counted.
    QSignalSpy changed(&tracker, &ShowStateTracker::changed);

    // The same state again is no change.
    library.publishOutput({});
    // A default payload equals the starting output, so the event arrives but must not raise the
    // signal.
    QCOMPARE(changed.size(), 0);
    MessagePayload<Event::Output> output;
    output.intensity = 0.5;
    library.publishOutput(output);
    QCOMPARE(changed.size(), 1);

    library.removeFixture(2);
    // The ids passed in are sorted by the state: 2 is offline but still listed, so it is sent as a
    // fixture, while 0x77 has no entry and goes to removedFixtures.
    const QJsonObject update = ShowStateJson::update(
            tracker.state(), ShowState::Section::Output, { 2, 0x77 });
    QCOMPARE(update.value(u"output"_s).toObject().value(u"intensity"_s), QJsonValue(0.5));
    QVERIFY(!update.contains(u"sources"_s));
    QVERIFY(!update.contains(u"role"_s));
    const QJsonArray fixtures = update.value(u"fixtures"_s).toArray();
    // Only fixture 2. The online kFixture is not among the ids passed in and must stay out.
    QCOMPARE(fixtures.size(), 1);
    QCOMPARE(fixtures.at(0).toObject().value(u"online"_s), QJsonValue(false));
    QCOMPARE(update.value(u"removedFixtures"_s).toArray(),
             QJsonArray { u"0x0000000000000077"_s });
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include has to follow
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(tst_ShowStateTracker)
#include "tst_showstatetracker.moc"
