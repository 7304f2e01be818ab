#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <memory>

#include <libtez/messaging/subscriber.h>
#include <libtez/peers/showstatecodec.h>
#include <libtez/peers/showstateserver.h>
#include <libtez/peers/showstatesync.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr quint64 kMasterId = 0x020000000001;
constexpr quint64 kBackupId = 0x020000000002;
constexpr int kWaitMs = 10000;
const QHostAddress kLoopback(QHostAddress::LocalHost);

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(kLoopback, 0) ? probe.serverPort() : 0;
}

ShowPlacement placement(qint64 id, int x, int y = 0, float rotation = 0.0f)
{
    ShowPlacement entry;
    entry.fixtureId = id;
    entry.name = u"Fixture %1"_s.arg(id);
    entry.useAppSettings = true;
    entry.placement.position = QPoint(x, y);
    entry.placement.rotation = rotation;
    return entry;
}

// One controller's side: the placements it drives, those it commanded itself, and its copy of
// what it follows, as the fixture pool would keep them.
struct Controller
{
    std::map<qint64, ShowPlacement> placements;
    QHash<qint64, FixtureSettings> own;
    std::map<qint64, ShowPlacement> followed;
    int wholeStates = 0;
    std::unique_ptr<ShowStateSync> sync;

    Controller(quint64 id, quint16 port)
    {
        ShowStateSync::Source source;
        source.placements = [this] {
            QList<ShowPlacement> list;
            for (const auto &[fixtureId, entry] : placements)
                list.append(entry);
            return list;
        };
        source.ownPlacements = [this] { return own; };
        sync = std::make_unique<ShowStateSync>(id, source, port);
        QObject::connect(sync.get(), &ShowStateSync::placementsFollowed, sync.get(),
                         [this](const QList<ShowPlacement> &entries, const QList<qint64> &removed,
                                bool whole) {
                             if (whole) {
                                 followed.clear();
                                 ++wholeStates;
                             }
                             for (const qint64 fixtureId : removed)
                                 followed.erase(fixtureId);
                             for (const ShowPlacement &entry : entries)
                                 followed[entry.fixtureId] = entry;
                         });
    }
};

// The show state events the backup publishes for its layout and window.
class ShowStateProbe : public QObject, public Subscriber<Event>
{
public:
    ShowStateProbe() { subscribe<Event::ShowState>(this, &ShowStateProbe::onState); }
    QList<MessagePayload<Event::ShowState>> states;

private:
    void onState(const Message<Event::ShowState> &message) { states.append(message.payload); }
};

} // namespace

// Two controllers on loopback, one serving its show state and one following it: the whole state
// on joining, every change after it, nothing from a faulty or foreign source, and the word on
// whether a master's state replaced the follower's own.
class tst_ShowStateSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void backupFollowsTheWholeStateThenTheChanges();
    void largeStateAndABurstOfChangesArriveWhole();
    void faultyMasterChangesNothing_data();
    void faultyMasterChangesNothing();
    void strangerCannotJoin();
    void firstWholeStateSaysWhetherItReplacesOwnPlacements_data();
    void firstWholeStateSaysWhetherItReplacesOwnPlacements();

private:
    quint16 m_port = 0;
};

void tst_ShowStateSync::init()
{
    m_port = freePort();
    QVERIFY(m_port != 0);
}

void tst_ShowStateSync::backupFollowsTheWholeStateThenTheChanges()
{
    ShowStateProbe probe;
    Controller master(kMasterId, m_port);
    master.placements = { { 1, placement(1, 300, 200, 15.0f) }, { 2, placement(2, 10) } };
    master.sync->setListenAddress(kLoopback);
    master.sync->setRole(true, kMasterId, {}, {});
    probe.states.clear(); // the master's word that it leads
    Controller backup(kBackupId, m_port);
    backup.placements = { { 1, placement(1, 900, 600, -30.0f) } };
    backup.sync->setRole(false, kMasterId, kLoopback, u"stage-a"_s);
    QVERIFY(backup.sync->isFollowing());

    QTRY_COMPARE_WITH_TIMEOUT(backup.followed, master.placements, kWaitMs);
    QCOMPARE(backup.wholeStates, 1);
    QVERIFY(!probe.states.isEmpty());
    QVERIFY(probe.states.first().following);
    QVERIFY(probe.states.first().whole);
    QCOMPARE(probe.states.first().masterName, u"stage-a"_s);
    QCOMPARE(quint64(probe.states.first().masterId), kMasterId);

    master.placements[1] = placement(1, 310, 205, 16.0f);
    master.placements[3] = placement(3, 50);
    master.placements.erase(2);
    QTRY_COMPARE_WITH_TIMEOUT(backup.followed, master.placements, kWaitMs);
    QCOMPARE(backup.wholeStates, 1);
    QVERIFY(!probe.states.last().whole);
    QCOMPARE(probe.states.last().removed, QList<qint64> { 2 });

    // A commanded placement goes out by itself, ahead of the comparison.
    master.placements[3] = placement(3, 60);
    master.sync->sendPlacement(master.placements[3]);
    QTRY_COMPARE_WITH_TIMEOUT(backup.followed, master.placements, kWaitMs);
    QCOMPARE(probe.states.last().placements, QList<ShowPlacement> { master.placements[3] });

    // Taking over, the backup stops following; it serves what it followed from then on.
    backup.sync->setListenAddress(QHostAddress(u"127.0.0.2"_s));
    backup.sync->setRole(true, kBackupId, {}, {});
    QVERIFY(!backup.sync->isFollowing());
    QVERIFY(!probe.states.last().following);
}

void tst_ShowStateSync::largeStateAndABurstOfChangesArriveWhole()
{
    Controller master(kMasterId, m_port);
    for (qint64 id = 1; id <= 4096; ++id)
        master.placements[id] = placement(id, int(id % 1920), int(id % 1080));
    master.sync->setListenAddress(kLoopback);
    master.sync->setRole(true, kMasterId, {}, {});
    Controller backup(kBackupId, m_port);
    backup.sync->setRole(false, kMasterId, kLoopback, u"stage-a"_s);
    QTRY_COMPARE_WITH_TIMEOUT(backup.followed.size(), std::size_t(4096), kWaitMs);
    QCOMPARE(backup.followed, master.placements);

    // A thousand changes in steps of twenty, faster than the changes go out.
    for (int step = 0; step < 50; ++step) {
        for (int i = 0; i < 20; ++i) {
            const qint64 id = 1 + (step * 20 + i) * 4;
            master.placements[id].placement.position += QPoint(1, 1);
        }
        QTest::qWait(20);
    }
    QTRY_COMPARE_WITH_TIMEOUT(backup.followed, master.placements, kWaitMs);
    QCOMPARE(backup.wholeStates, 1);
}

void tst_ShowStateSync::faultyMasterChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");

    ShowStateMessage whole;
    whole.kind = ShowStateMessage::Kind::Whole;
    whole.peerId = kMasterId;
    for (qint64 id = 1; id <= 100; ++id)
        whole.placements.append(placement(id, 5));
    const QByteArray bytes = ShowStateCodec::encode(whole);
    QTest::newRow("dies mid-transfer") << bytes.first(bytes.size() / 2) << QString();
    // The first placement's id, after the peer id, the sequence and the count, becomes 0.
    QByteArray malformed = bytes;
    malformed.replace(ShowStateCodec::kHeaderSize + 16, 8, QByteArray(8, '\0'));
    QTest::newRow("malformed")
            << malformed
            << u"Show state message from .* refused: a placement of fixture id 0 - connecting "
               u"again"_s;
}

// A master that sends part of its whole state and dies, or a damaged one: the backup takes none
// of it and connects again, and takes the state of a master that comes back whole.
void tst_ShowStateSync::faultyMasterChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    QTcpServer faulty;
    QVERIFY(faulty.listen(kLoopback, m_port));
    connect(&faulty, &QTcpServer::newConnection, &faulty, [&faulty, bytes] {
        QTcpSocket *socket = faulty.nextPendingConnection();
        socket->write(bytes);
        socket->flush();
        socket->disconnectFromHost();
    });
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));

    Controller backup(kBackupId, m_port);
    backup.sync->setRole(false, kMasterId, kLoopback, u"stage-a"_s);
    QSignalSpy connected(&faulty, &QTcpServer::newConnection);
    QTRY_VERIFY_WITH_TIMEOUT(connected.size() >= 2, kWaitMs);
    QVERIFY(backup.followed.empty());
    QCOMPARE(backup.wholeStates, 0);

    faulty.close();
    Controller master(kMasterId, m_port);
    master.placements = { { 1, placement(1, 300) } };
    master.sync->setListenAddress(kLoopback);
    master.sync->setRole(true, kMasterId, {}, {});
    QTRY_COMPARE_WITH_TIMEOUT(backup.followed, master.placements, kWaitMs);
}

void tst_ShowStateSync::strangerCannotJoin()
{
    ShowStateServer server(m_port, [](const QHostAddress &) { return false; });
    server.setListening(true, kLoopback);
    QSignalSpy joined(&server, &ShowStateServer::backupJoined);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"Show state connection from 127.0.0.1 refused: not "
                                            u"a controller of the segment"_s));
    QTcpSocket stranger;
    stranger.connectToHost(kLoopback, m_port);
    QVERIFY(stranger.waitForConnected(kWaitMs));
    ShowStateMessage hello;
    hello.peerId = 77;
    stranger.write(ShowStateCodec::encode(hello));
    QTRY_COMPARE_WITH_TIMEOUT(stranger.state(), QAbstractSocket::UnconnectedState, kWaitMs);
    QCOMPARE(joined.size(), 0);
}

void tst_ShowStateSync::firstWholeStateSaysWhetherItReplacesOwnPlacements_data()
{
    QTest::addColumn<bool>("ownDiffers");
    QTest::addColumn<bool>("replaces");
    // The partition case: the one standing down placed a fixture elsewhere meanwhile.
    QTest::newRow("own placement elsewhere") << true << true;
    QTest::newRow("own placements the same") << false << false;
}

void tst_ShowStateSync::firstWholeStateSaysWhetherItReplacesOwnPlacements()
{
    QFETCH(bool, ownDiffers);
    QFETCH(bool, replaces);
    ShowStateProbe probe;
    Controller master(kMasterId, m_port);
    master.placements = { { 1, placement(1, 300, 200) } };
    master.sync->setListenAddress(kLoopback);
    master.sync->setRole(true, kMasterId, {}, {});
    probe.states.clear();

    // The other one was master on its side of a partition; now it follows.
    Controller other(kBackupId, m_port);
    other.own = { { 1, placement(1, ownDiffers ? 900 : 300, ownDiffers ? 600 : 200).placement } };
    other.sync->setRole(false, kMasterId, kLoopback, u"stage-a"_s);
    QTRY_COMPARE_WITH_TIMEOUT(other.followed, master.placements, kWaitMs);
    QCOMPARE(probe.states.first().replacesOwn, replaces);

    // Changes, and a later whole state of the same master (a new connection), replace nothing
    // of its own any more.
    master.placements[1] = placement(1, 1, 1);
    other.sync->setRole(false, kMasterId, QHostAddress(u"127.0.0.2"_s), u"stage-a"_s);
    other.sync->setRole(false, kMasterId, kLoopback, u"stage-a"_s);
    QTRY_COMPARE_WITH_TIMEOUT(other.followed, master.placements, kWaitMs);
    for (qsizetype i = 1; i < probe.states.size(); ++i)
        QVERIFY(!probe.states.at(i).replacesOwn);
}

QTEST_GUILESS_MAIN(tst_ShowStateSync)

#include "tst_showstatesync.moc"
