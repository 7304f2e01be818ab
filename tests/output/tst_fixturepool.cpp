#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <set>

#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/framejobpool.h>
#include <libtez/output/windowgeometry.h>
#include <support/poolrig.h>

#include "fixturepackets.h"
#include "framepattern.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using FixturePackets::Presence;
using FixturePackets::Status;

namespace {

// One ordered record of everything the pool announces, by bus and by signal.
class Journal : public QObject, public Subscriber<Event>
{
public:
    explicit Journal(FixturePool *pool)
    {
        subscribe<Event::Fixture>(this, &Journal::onFixture);
        subscribe<Event::FixturePool>(this, &Journal::onPool);
        connect(pool, &FixturePool::fixtureCountChanged, this,
                [this](int count) { lines.append(u"count %1"_s.arg(count)); });
        connect(pool, &FixturePool::fixtureAdded, this,
                [this](TezFixtureId id) { lines.append(u"added %1"_s.arg(id, 0, 16)); });
        connect(pool, &FixturePool::fixtureRemoved, this,
                [this](TezFixtureId id) { lines.append(u"removed %1"_s.arg(id, 0, 16)); });
    }
    void onFixture(const Message<Event::Fixture> &message)
    {
        if (message.header.action != Action::Apply)
            lines.append(u"event %1 %2"_s.arg(message.header.action).arg(quint64(message.payload.fixtureId), 0, 16));
    }
    void onPool(const Message<Event::FixturePool> &message)
    {
        lines.append(u"pool %1"_s.arg(message.payload.fixtureCount));
    }
    QStringList lines;
};

TezPacket presenceOf(quint64 id, const QByteArray &ipv4)
{
    Presence presence;
    presence.id = id;
    presence.ipv4 = ipv4;
    return presence.packet();
}

TezPacket statusOf(quint64 id, quint8 stream)
{
    Status status;
    status.id = id;
    status.flags = quint8(0x10 | stream);
    return status.packet();
}

void announce(NetworkThreadInterface *network, const TezPacket &packet)
{
    if (packet.type() == TezPacket::PacketType::Presence)
        Q_EMIT network->gotPresencePacket(packet);
    else
        Q_EMIT network->gotStatusPacket(packet);
}

// A presence packet of a fixture that takes its placement from the application.
TezPacket placedPresenceOf(quint64 id)
{
    Presence presence;
    presence.id = id;
    presence.flags = 1;
    return presence.packet();
}

class Commander : public Publisher<Command>
{
public:
    void place(TezFixtureId id, qint32 action, QPoint position, float rotation)
    {
        Message<Command::Fixture> message;
        message.header.action = action;
        message.payload.fixtureId = qint64(id);
        message.payload.appSettings.position = position;
        message.payload.appSettings.rotation = rotation;
        publish(message);
    }
};

quint16 u16(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}
// The ids of the fixtures that published their state.
class States : public QObject, public Subscriber<Event>
{
public:
    States() { subscribe<Event::Fixture>(this, &States::onFixture); }
    void onFixture(const Message<Event::Fixture> &message)
    {
        if (message.header.action == Action::Apply)
            ids.insert(quint64(message.payload.fixtureId));
    }
    std::set<quint64> ids;
};

// Collects the warnings logged while it exists.
class WarningCapture
{
public:
    WarningCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The address 10.0.0.n of a fixture, in presence packet order.
QByteArray addressBytes(quint64 id)
{
    return QByteArray("\x0a\0\0", 3) + char(id);
}

// Fixtures made from a short notation: "1a 2s 3t" is fixture 1 that answered, 2 heard once
// (silent), 3 heard twice (announced without an answer), made in that order at 10.0.0.<id>.
void makeFixtures(NetworkThreadInterface *network, const QString &notation)
{
    for (const QString &item : notation.split(u' ', Qt::SkipEmptyParts)) {
        const quint64 id = item.chopped(1).toULongLong();
        announce(network, presenceOf(id, addressBytes(id)));
        if (item.endsWith(u'a'))
            announce(network, statusOf(id, 0));
        else if (item.endsWith(u't'))
            announce(network, presenceOf(id, addressBytes(id)));
    }
}

// The ids of the fixtures in the pool's table, ascending.
QList<quint64> knownIds(const FixturePool &pool)
{
    QList<quint64> ids;
    for (Fixture *fixture : pool.findChildren<Fixture *>(Qt::FindDirectChildrenOnly)) {
        if (pool.fixture(fixture->id()) == fixture)
            ids.append(fixture->id());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

class StatisticsEvents : public QObject, public Subscriber<Event>
{
public:
    StatisticsEvents() { subscribe<Event::FixtureStatistics>(this, &StatisticsEvents::onEvent); }
    void onEvent(const Message<Event::FixtureStatistics> &message)
    {
        byId[quint64(message.payload.fixtureId)].append(message.payload);
    }
    QMap<quint64, QList<MessagePayload<Event::FixtureStatistics>>> byId;
};

VideoFrame frameFor(int inputIndex)
{
    VideoFrame frame;
    frame.inputIndex = inputIndex;
    frame.image = patternA(64, 48);
    return frame;
}

} // namespace

class tst_FixturePool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void initialCountIsPublished();
    void announcement_data();
    void announcement();
    void ignoredPackets_data();
    void ignoredPackets();
    void framesGoToTheirStream();
    void resetTurnsTransmissionsIntoRequests();
    void removalDuringFrames();
    void timersFollowTheirFixture();
    void presenceFlood();
    void heldPlacement_data();
    void heldPlacement();
    void heldPlacementsAreBounded();
    void newIdLimits_data();
    void newIdLimits();
    void ignoredIdsAreCounted();
    void commandsReachTheirFixture_data();
    void commandsReachTheirFixture();
    void newcomersGiveWay_data();
    void newcomersGiveWay();
    void answeringFixtureGetsInDuringFlood();
    void statisticsOfAnnouncedFixtures();
    void followingDecidesPlacements_data();
    void followingDecidesPlacements();
};

void tst_FixturePool::initTestCase()
{
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
}

void tst_FixturePool::initialCountIsPublished()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    Journal journal(&pool);
    QTRY_COMPARE(journal.lines, QStringList({ u"pool 0"_s }));
}

void tst_FixturePool::announcement_data()
{
    QTest::addColumn<QString>("packets"); // P presence, S status, of the one fixture, in order
    QTest::addColumn<bool>("announced");

    QTest::newRow("heard once") << u"P"_s << false;
    QTest::newRow("heard twice") << u"PP"_s << true;
    QTest::newRow("answered") << u"PS"_s << true;
    QTest::newRow("answered, then heard again") << u"PSPS"_s << true;
}

// A fixture reaches the bus and the signals once it answered or was heard again, never for a
// single presence packet (what a flood of ids sends); its removal is published only then.
void tst_FixturePool::announcement()
{
    QFETCH(QString, packets);
    QFETCH(bool, announced);

    const PoolRig rig;
    FixturePool &pool = rig.pool();
    Journal journal(&pool);
    QTRY_COMPARE(journal.lines.size(), 1);
    journal.lines.clear();
    const States states;
    NetworkThreadInterface *network = rig.network();
    for (const QChar packet : packets) {
        announce(network, packet == u'P' ? presenceOf(0xab, QByteArray("\x0a\0\0\x09", 4))
                                         : statusOf(0xab, 0));
    }
    Fixture *fixture = pool.fixture(0xab);
    QVERIFY(fixture);
    QCOMPARE(pool.knownCount(), 1);
    QCOMPARE(fixture->isAnnounced(), announced);
    // The pool's own state event comes from its reaction to the count change, so it is recorded
    // before the journal's reaction to the same signal. The fixture's state follows at once.
    const QStringList added = { u"event 1 ab"_s, u"pool 1"_s, u"count 1"_s, u"added ab"_s };
    QCOMPARE(journal.lines, announced ? added : QStringList());
    QCOMPARE(pool.fixtureCount(), announced ? 1 : 0);
    QCOMPARE(states.ids.size(), announced ? 1u : 0u);
    fixture->serializeState();
    QCOMPARE(states.ids.size(), announced ? 1u : 0u);

    if (!announced) {
        Q_EMIT fixture->timeout();
        QCOMPARE(journal.lines, QStringList());
        QCOMPARE(pool.fixture(0xab), nullptr);
        return;
    }

    // A new address is noted, and announces nothing again.
    QSignalSpy moved(fixture, &Fixture::addressChanged);
    journal.lines.clear();
    announce(network, presenceOf(0xab, QByteArray("\x0a\0\0\x0a", 4)));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(journal.lines, QStringList());

    // Removal: the count, the removal event and the signal; a second timeout only announces.
    Q_EMIT fixture->timeout();
    const QStringList removed = { u"pool 0"_s, u"count 0"_s, u"event 2 ab"_s, u"removed ab"_s };
    QCOMPARE(journal.lines, removed);
    QCOMPARE(pool.fixture(0xab), nullptr);
    journal.lines.clear();
    Q_EMIT fixture->timeout();
    QCOMPARE(journal.lines, QStringList({ u"event 2 ab"_s, u"removed ab"_s }));
}

void tst_FixturePool::ignoredPackets_data()
{
    QTest::addColumn<TezPacket>("packet");
    QTest::newRow("presence with id 0") << presenceOf(0, QByteArray("\x0a\0\0\x09", 4));
    QTest::newRow("status of an unknown fixture") << statusOf(0x77, 0);
}

void tst_FixturePool::ignoredPackets()
{
    QFETCH(TezPacket, packet);
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    QSignalSpy counts(&pool, &FixturePool::fixtureCountChanged);
    announce(rig.network(), packet);
    QCOMPARE(pool.knownCount(), 0);
    QCOMPARE(counts.size(), 0);
}

void tst_FixturePool::framesGoToTheirStream()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    announce(network, presenceOf(1, QByteArray("\x0a\0\0\x01", 4)));
    announce(network, presenceOf(2, QByteArray("\x0a\0\0\x02", 4)));
    announce(network, statusOf(1, 0));
    announce(network, statusOf(2, 1));

    // Without a running transport the frame's data takes the network thread's path, where it
    // can be watched; one fixture is less than one pool job's share, so this thread sends it.
    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    FrameJobPool workers;
    pool.consumeFrame(workers, frameFor(1));
    workers.waitForJobs();
    QVERIFY(pool.fixture(1)->pixels().isEmpty());
    QCOMPARE(pool.fixture(2)->pixels().size(), 8 * 4 * 3);
    QCOMPARE(sent.size(), 1);
    const QNetworkDatagram datagram = sent.first().first().value<QNetworkDatagram>();
    QCOMPARE(datagram.destinationAddress(), QHostAddress(u"10.0.0.2"_s));
    QCOMPARE(datagram.data().size(), 8 + 38 + 8 * 4 * 3);
}

void tst_FixturePool::resetTurnsTransmissionsIntoRequests()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    for (quint64 id : { 1, 2 }) {
        announce(network, presenceOf(id, QByteArray("\x0a\0\0\x01", 4)));
        announce(network, statusOf(id, 0));
    }
    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    FrameJobPool workers;
    pool.resetStatusData();
    pool.consumeFrame(workers, frameFor(0));
    workers.waitForJobs();
    announce(network, statusOf(1, 0)); // only fixture 1 answers
    pool.consumeFrame(workers, frameFor(0));
    workers.waitForJobs();
    QCOMPARE(sent.size(), 4);
    const auto flags = [&sent](int i) {
        return quint8(sent.at(i).first().value<QNetworkDatagram>().data().at(8 + 9));
    };
    QCOMPARE(flags(0), quint8(0x80));
    QCOMPARE(flags(1), quint8(0x80));
    QCOMPARE(flags(2), quint8(0x00));
    QCOMPARE(flags(3), quint8(0x80));
}

// Frames are processed and sent in another thread and its pool while fixtures come and go in
// this one; under the sanitizers any use of a removed fixture shows.
void tst_FixturePool::removalDuringFrames()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumCreationsPerSecond(1000000);
    NetworkThreadInterface *network = rig.network();
    std::atomic_bool stop = false;
    std::atomic_int frames = 0;
    QThread *streamThread = QThread::create([&] {
        FrameJobPool workers;
        while (!stop.load()) {
            pool.consumeFrame(workers, frameFor(0));
            workers.waitForJobs();
            ++frames;
        }
    });
    streamThread->start();

    // Each round adds a few pool jobs' worth of fixtures and removes those of the round before.
    constexpr quint64 kRound = 3 * FixturePool::kFixturesPerJob;
    QElapsedTimer elapsed;
    elapsed.start();
    quint64 next = 1;
    while (elapsed.elapsed() < 1500 || frames.load() < 20) {
        for (quint64 i = 0; i < kRound; ++i) {
            announce(network, presenceOf(next + i, QByteArray("\x0a\0\0\x01", 4)));
            announce(network, statusOf(next + i, 0));
        }
        if (next > kRound) {
            for (quint64 id = next - kRound; id < next; ++id)
                Q_EMIT pool.fixture(id)->timeout();
        }
        next += kRound;
        QTest::qWait(1);
    }
    stop = true;
    streamThread->wait();
    delete streamThread;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(pool.fixtureCount(), int(kRound));
}

// The fixtures of a pool share one timer queue: a removed fixture's timers stop, its place in the
// queue goes to the next fixture, and every fixture is polled at its own address.
void tst_FixturePool::timersFollowTheirFixture()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    // Heard twice, so that they publish their state.
    for (const quint64 id : { 1, 2, 3, 1, 2, 3 })
        announce(network, presenceOf(id, QByteArray("\x0a\0\0", 3) + char(id)));
    Fixture *removed = pool.fixture(2);
    QSignalSpy destroyed(removed, &QObject::destroyed);
    Q_EMIT removed->timeout();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(destroyed.size(), 1);
    announce(network, presenceOf(4, QByteArray("\x0a\0\0\x04", 4)));
    announce(network, presenceOf(4, QByteArray("\x0a\0\0\x04", 4)));

    QMap<QString, int> requests;
    const QMetaObject::Connection counting = connect(
            network, &NetworkThreadInterface::transmitFixtureDatagram, this,
            [&requests](const QNetworkDatagram &datagram) {
                ++requests[datagram.destinationAddress().toString()];
            });
    const States states;
    const auto polledTwice = [&requests] {
        return requests.value(u"10.0.0.1"_s) >= 2 && requests.value(u"10.0.0.3"_s) >= 2
                && requests.value(u"10.0.0.4"_s) >= 2;
    };
    QTRY_VERIFY_WITH_TIMEOUT(polledTwice() && states.ids.size() == 3, 5000);
    disconnect(counting);
    QCOMPARE(requests.keys(), QStringList({ u"10.0.0.1"_s, u"10.0.0.3"_s, u"10.0.0.4"_s }));
    QCOMPARE(requests.value(u"10.0.0.1"_s), requests.value(u"10.0.0.3"_s));
    QCOMPARE(states.ids, std::set<quint64>({ 1, 3, 4 }));
}

// Presence packets with ever new ids, as a faulty or hostile sender could produce: every one
// becomes a fixture, and all of them go again when their timeouts come, without a word to the
// application.
void tst_FixturePool::presenceFlood()
{
    constexpr int kPackets = 5000;
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(kPackets);
    pool.setMaximumCreationsPerSecond(kPackets);
    NetworkThreadInterface *network = rig.network();
    QRandomGenerator random(5);
    std::set<quint64> ids;
    Presence presence;
    while (ids.size() < std::size_t(kPackets)) {
        presence.id = random.generate64();
        if (presence.id == 0 || !ids.insert(presence.id).second)
            continue;
        Q_EMIT network->gotPresencePacket(presence.packet());
    }
    QCOMPARE(pool.knownCount(), kPackets);
    QCOMPARE(pool.fixtureCount(), 0);
    QCOMPARE(pool.findChildren<Fixture *>(Qt::FindDirectChildrenOnly).size(), qsizetype(kPackets));

    QSignalSpy removed(&pool, &FixturePool::fixtureRemoved);
    for (const quint64 id : ids) {
        Fixture *fixture = pool.fixture(id);
        QVERIFY(fixture);
        Q_EMIT fixture->timeout();
    }
    QCOMPARE(removed.size(), qsizetype(0));
    QCOMPARE(pool.knownCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(pool.findChildren<Fixture *>(Qt::FindDirectChildrenOnly).size(), qsizetype(0));
}

void tst_FixturePool::heldPlacement_data()
{
    QTest::addColumn<QList<qint32>>("actions");
    QTest::addColumn<bool>("recreated");
    QTest::addColumn<bool>("placed");
    QTest::newRow("commanded before it appeared") << QList<qint32>{ Action::Apply } << false << true;
    QTest::newRow("last of several") << QList<qint32>{ Action::Apply, Action::Apply } << false
                                     << true;
    QTest::newRow("appears again after its timeout") << QList<qint32>{ Action::Apply } << true
                                                     << true;
    QTest::newRow("forgotten") << QList<qint32>{ Action::Apply, Action::Removed } << false
                               << false;
    QTest::newRow("other actions are not held") << QList<qint32>{ Action::Added, Action::Start }
                                                << false << false;
    QTest::newRow("nothing commanded") << QList<qint32>{} << false << false;
}

// A placement commanded for an id the pool has not seen reaches the fixture in the very first
// packet sent to it, a status request; without one, nothing is sent when it appears.
void tst_FixturePool::heldPlacement()
{
    QFETCH(QList<qint32>, actions);
    QFETCH(bool, recreated);
    QFETCH(bool, placed);
    constexpr TezFixtureId kId = 0x5a530a4d00640001;
    const QPoint position(845, 452);
    constexpr float kRotation = 30.0f;

    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    Commander commander;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const bool last = i == actions.size() - 1;
        commander.place(kId, actions.at(i), last ? position : QPoint(1, 2), kRotation);
    }
    if (recreated) {
        announce(network, placedPresenceOf(kId));
        Q_EMIT pool.fixture(kId)->timeout();
        QCOMPARE(pool.fixture(kId), nullptr);
    }

    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    announce(network, placedPresenceOf(kId));
    QVERIFY(pool.fixture(kId));
    if (!placed) {
        QCOMPARE(sent.size(), 0);
        return;
    }
    QCOMPARE(sent.size(), 1);
    const QByteArray payload = sent.first().first().value<QNetworkDatagram>().data().sliced(8);
    QCOMPARE(quint8(payload.at(9)), quint8(0x80));
    QCOMPARE(u16(payload, 12), quint16(position.x()));
    QCOMPARE(u16(payload, 14), quint16(position.y()));
    QCOMPARE(u16(payload, 16), WindowGeometry::rotationCode(kRotation));

    // Frames that follow before the fixture answers are status requests with the same placement,
    // now carrying the frame's size.
    FrameJobPool workers;
    pool.consumeFrame(workers, frameFor(0));
    workers.waitForJobs();
    QCOMPARE(sent.size(), 2);
    const QByteArray next = sent.at(1).first().value<QNetworkDatagram>().data().sliced(8);
    QCOMPARE(next.first(32), payload.first(32));
    QCOMPARE(u16(next, 32), quint16(64));
    QCOMPARE(u16(next, 34), quint16(48));
}

// Commands for ever new ids fill the table up to its bound and no further; forgetting one makes
// room again.
void tst_FixturePool::heldPlacementsAreBounded()
{
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    Commander commander;
    constexpr auto kBound = TezFixtureId(FixturePool::kMaxHeldPlacements);
    for (TezFixtureId id = 1; id <= kBound; ++id)
        commander.place(id, Action::Apply, QPoint(7, 7), 0.0f);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Placement table full"_s));
    commander.place(kBound + 1, Action::Apply, QPoint(7, 7), 0.0f);
    commander.place(kBound + 2, Action::Apply, QPoint(7, 7), 0.0f); // logged once only

    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    announce(network, placedPresenceOf(kBound));
    announce(network, placedPresenceOf(kBound + 1));
    QCOMPARE(sent.size(), 1);

    commander.place(1, Action::Removed, {}, 0.0f);
    commander.place(kBound + 3, Action::Apply, QPoint(7, 7), 0.0f);
    announce(network, placedPresenceOf(kBound + 3));
    QCOMPARE(sent.size(), 2);
}

void tst_FixturePool::newIdLimits_data()
{
    QTest::addColumn<int>("maximumCount");
    QTest::addColumn<int>("perSecond");
    QTest::addColumn<int>("admitted"); // of 6 fresh ids at once

    QTest::newRow("known fixtures") << 4 << 100 << 4;
    QTest::newRow("creations per second") << 100 << 3 << 3;
    QTest::newRow("none") << 0 << 100 << 0;
}

// Beyond either limit new ids are ignored; known fixtures go on as before, and room made by a
// removal or by the next second admits new ones again.
void tst_FixturePool::newIdLimits()
{
    QFETCH(int, maximumCount);
    QFETCH(int, perSecond);
    QFETCH(int, admitted);

    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(maximumCount);
    pool.setMaximumCreationsPerSecond(perSecond);
    NetworkThreadInterface *network = rig.network();
    const QString warning = u"Ignored presence packets of 1 new fixture ids: the limits are %1"
                            " known fixtures and %2 new ones per second"_s.arg(maximumCount)
                                    .arg(perSecond);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    for (quint64 id = 1; id <= 6; ++id)
        announce(network, presenceOf(id, QByteArray("\x0a\0\0\x01", 4)));
    QCOMPARE(pool.knownCount(), admitted);
    if (admitted == 0)
        return;

    announce(network, statusOf(1, 0));
    QVERIFY(pool.fixture(1)->statusReceived());
    QSignalSpy moved(pool.fixture(1), &Fixture::addressChanged);
    announce(network, presenceOf(1, QByteArray("\x0a\0\0\x02", 4)));
    QCOMPARE(moved.size(), 1);

    Q_EMIT pool.fixture(1)->timeout();
    const auto admitsAnother = [&] {
        announce(network, presenceOf(6, QByteArray("\x0a\0\0\x01", 4)));
        return pool.fixture(6) != nullptr;
    };
    if (admitted == maximumCount)
        QVERIFY(admitsAnother());
    else
        QTRY_VERIFY_WITH_TIMEOUT(admitsAnother(), 3000); // in the next second
    QVERIFY(pool.fixture(6));
    QCOMPARE(pool.knownCount(), admitted);
}

// A flood of new ids beyond the limit: one warning at once, then one at the end of the quiet time
// that counts every id ignored in it.
void tst_FixturePool::ignoredIdsAreCounted()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(1);
    NetworkThreadInterface *network = rig.network();
    const WarningCapture capture;
    QElapsedTimer elapsed;
    elapsed.start();
    for (quint64 id = 1; id <= 6; ++id)
        announce(network, presenceOf(id, QByteArray("\x0a\0\0\x01", 4)));
    QCOMPARE(capture.lines().size(), 1);
    QVERIFY(capture.lines().first().startsWith(u"Ignored presence packets of 1 new"_s));

    QTRY_COMPARE_WITH_TIMEOUT(capture.lines().size(), 2,
                              FixturePool::kIgnoredReportIntervalMs + 5000);
    QVERIFY(elapsed.elapsed() >= FixturePool::kIgnoredReportIntervalMs - 500);
    QVERIFY(capture.lines().last().startsWith(u"Ignored presence packets of 4 new"_s));
}

void tst_FixturePool::commandsReachTheirFixture_data()
{
    QTest::addColumn<quint64>("id");
    QTest::addColumn<int>("action");
    QTest::addColumn<QList<quint64>>("asked"); // the fixtures that send a status request

    QTest::newRow("first fixture") << quint64(1) << Action::Apply << QList<quint64>{ 1 };
    QTest::newRow("second fixture") << quint64(2) << Action::Apply << QList<quint64>{ 2 };
    QTest::newRow("unknown id") << quint64(3) << Action::Apply << QList<quint64>{};
    QTest::newRow("other action") << quint64(1) << Action::Added << QList<quint64>{};
}

// The pool hands a placement command to the fixture it names, which stores it and asks for
// confirmation with a status request carrying it; no other fixture hears of it.
void tst_FixturePool::commandsReachTheirFixture()
{
    QFETCH(quint64, id);
    QFETCH(int, action);
    QFETCH(QList<quint64>, asked);

    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    for (const quint64 fixture : { 1, 2 }) {
        Presence presence;
        presence.id = fixture;
        presence.ipv4 = addressBytes(fixture);
        presence.flags = 1; // takes its placement from the application
        announce(network, presence.packet());
        announce(network, statusOf(fixture, 0));
    }
    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    Commander().place(id, action, QPoint(300, 200), 90.0f);

    QList<quint64> got;
    for (const QList<QVariant> &arguments : sent) {
        const QNetworkDatagram datagram = arguments.first().value<QNetworkDatagram>();
        const QByteArray payload = datagram.data().sliced(8);
        QCOMPARE(quint8(payload.at(9)), quint8(0x80));
        QCOMPARE(u16(payload, 12), quint16(300));
        QCOMPARE(u16(payload, 14), quint16(200));
        got.append(datagram.destinationAddress().toIPv4Address() & 0xff);
    }
    QCOMPARE(got, asked);
    // Placed absolutely, the fixtures keep their pixels meanwhile: those carry the placement too.
    for (const quint64 fixture : { 1, 2 })
        QVERIFY(pool.fixture(fixture)->statusReceived());
}

void tst_FixturePool::newcomersGiveWay_data()
{
    QTest::addColumn<int>("maximumCount");
    QTest::addColumn<int>("perSecond");
    QTest::addColumn<QString>("fixtures"); // see makeFixtures()
    QTest::addColumn<QList<quint64>>("newcomers"); // announced together until all are in
    QTest::addColumn<QList<quint64>>("known"); // the table afterwards
    QTest::addColumn<QStringList>("lines"); // what the application heard of it

    QTest::newRow("table full: the oldest silent one")
            << 3 << 100 << u"1s 2s 3s"_s << QList<quint64>{ 9 } << QList<quint64>{ 2, 3, 9 }
            << QStringList();
    QTest::newRow("table full: never one that answered")
            << 3 << 100 << u"1a 2s 3s"_s << QList<quint64>{ 9, 10 }
            << QList<quint64>{ 1, 9, 10 } << QStringList();
    QTest::newRow("table full: an announced silent one is removed as such")
            << 3 << 100 << u"1t 2s 3s"_s << QList<quint64>{ 9 } << QList<quint64>{ 2, 3, 9 }
            << QStringList{ u"pool 0"_s, u"count 0"_s, u"event 2 1"_s, u"removed 1"_s };
    // A fresh id beyond the budget is turned away, but the same id again gets in at once, is
    // announced, having been heard twice, and asked.
    QTest::newRow("creations used up: an id heard again")
            << 100 << 3 << u"1s 2s 3s"_s << QList<quint64>{ 9 } << QList<quint64>{ 1, 2, 3, 9 }
            << QStringList{ u"event 1 9"_s, u"pool 1"_s, u"count 1"_s, u"added 9"_s };
}

// Beyond its limits the pool lets a fixture that never answered give way, the oldest first and
// only once it has had its time to answer, and gives an id heard again a budget of its own.
void tst_FixturePool::newcomersGiveWay()
{
    QFETCH(int, maximumCount);
    QFETCH(int, perSecond);
    QFETCH(QString, fixtures);
    QFETCH(QList<quint64>, newcomers);
    QFETCH(QList<quint64>, known);
    QFETCH(QStringList, lines);

    const WarningCapture warnings; // of ignored ids and of those that gave way
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(maximumCount);
    pool.setMaximumCreationsPerSecond(perSecond);
    NetworkThreadInterface *network = rig.network();
    Journal journal(&pool);
    QTRY_COMPARE(journal.lines.size(), 1); // the pool's first report
    makeFixtures(network, fixtures);
    journal.lines.clear();
    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);

    const auto allIn = [&] {
        for (const quint64 id : newcomers) {
            if (!pool.fixture(id))
                announce(network, presenceOf(id, addressBytes(id)));
        }
        return std::all_of(newcomers.begin(), newcomers.end(),
                           [&pool](quint64 id) { return pool.fixture(id) != nullptr; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allIn(), 5000);
    QCOMPARE(knownIds(pool), known);
    QCOMPARE(journal.lines, lines);
    if (!lines.isEmpty() && lines.first().startsWith(u"event 1"_s)) {
        // Asked at once, not only when its poll comes.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first().value<QNetworkDatagram>().destinationAddress(),
                 QHostAddress(u"10.0.0.9"_s));
    }
}

// A flood of fresh ids fills the table and uses up every second's budget of new fixtures; a
// fixture that starts during it still gets in with its second presence packet, is asked at
// once, and once it has answered stays while the flood's ids come and go. The application
// hears of the answering fixture only.
void tst_FixturePool::answeringFixtureGetsInDuringFlood()
{
    constexpr int kTable = 64;
    constexpr quint64 kReal = 0x5a5300000a000063;
    const WarningCapture warnings;
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(kTable);
    pool.setMaximumCreationsPerSecond(50);
    NetworkThreadInterface *network = rig.network();
    Journal journal(&pool);
    QTRY_COMPARE(journal.lines.size(), 1);
    journal.lines.clear();

    quint64 nextFresh = 0xf100000000000000;
    const auto burst = [&] {
        for (int i = 0; i < 200; ++i)
            announce(network, presenceOf(nextFresh++, QByteArray("\x0a\0\x01\x01", 4)));
    };
    QTRY_VERIFY_WITH_TIMEOUT((burst(), pool.knownCount() == kTable), 5000);

    // The real fixture answers every status request sent to it.
    const QMetaObject::Connection answering = connect(
            network, &NetworkThreadInterface::transmitFixtureDatagram, this,
            [network](const QNetworkDatagram &datagram) {
                if (datagram.destinationAddress() == QHostAddress(u"10.0.0.99"_s))
                    announce(network, statusOf(kReal, 0));
            },
            Qt::QueuedConnection);
    const auto realIsIn = [&] {
        burst();
        announce(network, presenceOf(kReal, QByteArray("\x0a\0\0\x63", 4)));
        const Fixture *real = pool.fixture(kReal);
        return real && real->hasAnswered() && real->isAnnounced();
    };
    QTRY_VERIFY_WITH_TIMEOUT(realIsIn(), 5000);

    // The flood goes on until every other fixture of the table has been replaced.
    const quint64 markedFresh = nextFresh;
    const auto replaced = [&] {
        burst();
        const QList<quint64> ids = knownIds(pool);
        return ids.size() == kTable
                && std::all_of(ids.begin(), ids.end(), [markedFresh](quint64 id) {
                       return id == kReal || id >= markedFresh;
                   });
    };
    QTRY_VERIFY_WITH_TIMEOUT(replaced(), 10000);
    disconnect(answering);
    QVERIFY(pool.fixture(kReal));
    QCOMPARE(journal.lines,
             QStringList({ u"event 1 5a5300000a000063"_s, u"pool 1"_s, u"count 1"_s,
                           u"added 5a5300000a000063"_s }));
}

// Each announced fixture publishes its statistics about once a second, from the pool's one
// timer; a fixture not announced publishes none.
void tst_FixturePool::statisticsOfAnnouncedFixtures()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    NetworkThreadInterface *network = rig.network();
    const StatisticsEvents events;
    makeFixtures(network, u"1a 2t 3s"_s);
    pool.fixture(1)->transmitData(true);
    announce(network, statusOf(1, 0));

    QTRY_VERIFY_WITH_TIMEOUT(events.byId.value(1).size() >= 2 && events.byId.value(2).size() >= 2,
                             5000);
    QVERIFY(!events.byId.contains(3));
    const MessagePayload<Event::FixtureStatistics> answered = events.byId.value(1).constLast();
    QCOMPARE(answered.roundTripSamples, 1);
    QVERIFY(answered.roundTripMeanMs >= 0.0 && answered.roundTripMeanMs < 1000.0);
    QCOMPARE(answered.roundTripDeviationMs, 0.0);
    QVERIFY(answered.statusRequestsSent >= 1);
    const MessagePayload<Event::FixtureStatistics> silent = events.byId.value(2).constLast();
    QCOMPARE(silent.roundTripSamples, 0);
    QCOMPARE(silent.datagramsWrittenPerSecond, 0.0);
}

void tst_FixturePool::followingDecidesPlacements_data()
{
    QTest::addColumn<bool>("masterState");
    QTest::newRow("a master's state came") << true;
    QTest::newRow("no master's state") << false;
}

// While following (or not yet leading), a fixture that takes the application's placement hears
// nothing until a master's placement for it comes, and commands of the application wait. Once
// leading, the pool applies those commands, unless a master's whole state replaced them.
void tst_FixturePool::followingDecidesPlacements()
{
    QFETCH(bool, masterState);
    constexpr TezFixtureId kId = 0x5a530a4d00640001;
    const QPoint own(900, 600);
    const QPoint masters(300, 200);

    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setFollowing(true);
    NetworkThreadInterface *network = rig.network();
    Commander commander;
    commander.place(kId, Action::Apply, own, -30.0f);
    QSignalSpy sent(network, &NetworkThreadInterface::transmitFixtureDatagram);
    announce(network, placedPresenceOf(kId));
    pool.initializeStatusRequest();
    QCOMPARE(sent.size(), 0);
    QCOMPARE(pool.heldPlacements().value(qint64(kId)).position, own);

    const auto lastPosition = [&sent] {
        const QByteArray payload = sent.last().first().value<QNetworkDatagram>().data().sliced(8);
        return QPoint(u16(payload, 12), u16(payload, 14));
    };
    if (masterState) {
        ShowPlacement placement;
        placement.fixtureId = qint64(kId);
        placement.useAppSettings = true;
        placement.placement.position = masters;
        pool.followPlacements({ placement }, {}, true);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(lastPosition(), masters);
        // Only the master's placement, once it has it.
        commander.place(kId, Action::Apply, own, -30.0f);
        pool.initializeStatusRequest();
        QCOMPARE(lastPosition(), masters);
    }

    pool.setFollowing(false);
    pool.initializeStatusRequest();
    QCOMPARE(lastPosition(), masterState ? masters : own);
    QCOMPARE(pool.showPlacements().size(), 1);
    QCOMPARE(pool.showPlacements().first().placement.position, masterState ? masters : own);
}

QTEST_GUILESS_MAIN(tst_FixturePool)
#include "tst_fixturepool.moc"
