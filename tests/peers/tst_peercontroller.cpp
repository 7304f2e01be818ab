/*
 * Drives PeerController through its election, timeouts, packet layouts, admission limits and loss
 * of the network segment, without a real network. Tests hand it packets built in memory, call its
 * timer steps directly or let its own timers run, and then check state, master id, peer table and
 * signals. What it sends is caught by a spy on the bare network interface. The lower peer id has
 * the higher priority throughout, and ids are chosen relative to the controller's own, so the
 * tests hold for any machine's id.
 */
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QtEndian>

#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/peers/peercontroller.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Puts the 8 byte header in front of the payload: "TEZ", the type letter, '1' and three zero
// bytes. A 12 byte health payload thus makes a datagram of 20 bytes.
TezPacket received(char letter, const QByteArray &payload)
{
    QByteArray bytes("TEZ");
    bytes.append(letter).append('1').append(3, '\0').append(payload);
    return TezPacket(QNetworkDatagram(bytes));
}

TezPacket hostPresence(TezPeerId id, const QString &name = u"peer"_s,
                       const QHostAddress &address = QHostAddress(u"10.0.0.2"_s))
{
    // Uses the controller's own builder, so a mistake shared by builder and parser would not show
    // in the tests that rely on this helper. hostPresenceLayout() therefore checks the bytes
    // against hand-made ones.
    return received('H', PeerController::hostPresencePayload(id, name, address));
}

TezPacket masterHealth(TezPeerId id)
{
    // The sender's id fills the first 8 bytes in little endian order; the last four stay zero.
    QByteArray payload(12, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    return received('M', payload);
}

// Participates and skips the start-up delay.
void start(PeerController &controller)
{
    controller.participate();
    controller.startingAnnouncementAndOperation();
}

// The type letters of the datagrams the controller handed to the transport.
QString sentTypes(const QSignalSpy &sent)
{
    QString types;
    // The letter follows the three bytes of "TEZ", so it is at index 3. An announcement followed
    // by a health packet gives "HM", and an empty string means nothing was sent.
    for (const QList<QVariant> &arguments : sent)
        types.append(QChar(char(arguments.first().value<QNetworkDatagram>().data().at(3))));
    return types;
}

// Keeps the last peer state the controller published.
class StateSink : public QObject, public Subscriber<Event>
{
public:
    // Subscribes on construction, so a sink has to exist before the change whose message a test
    // wants to see. Each message overwrites the previous one.
    StateSink() { subscribe<Event::PeerController>(this, &StateSink::onMessageReceived); }
    void onMessageReceived(const Message<Event::PeerController> &message)
    {
        last = message.payload;
        ++count;
    }
    MessagePayload<Event::PeerController> last;
    int count = 0;
};

// Collects every message logged while it exists.
class LogCapture
{
public:
    // A Qt message handler is a plain function without a context pointer, so the lines are kept in
    // a static list, cleared here for each capture. While installed it replaces QTest's handler
    // without passing messages on, so ignoreMessage() and failOnWarning() see none of them.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// All controllers here share m_network, so a spy on it records whatever any living controller
// sends. The tests that count datagrams keep to one controller and create the spy just before the
// part they look at.
class tst_PeerController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void election_data();
    void election();
    void failoverRepeatsWhileNoMasterIsKnown();
    void knownPeerKeepsFirstAnnouncement();
    void ownPacketsChangeNothing();
    void peerIdZeroIsIgnored();
    void peerTimeoutWiring();
    void hostPresenceLayout_data();
    void hostPresenceLayout();
    void masterHealthLayout();
    void newMasterSendsHealthAtOnce();
    void publishedState();
    void startCommand();
    void newPeerBounds_data();
    void newPeerBounds();
    void floodLeavesElectionAlone_data();
    void floodLeavesElectionAlone();
    void knownPeerRefreshedThroughFlood();
    void peersTimeOutEachAtItsDeadline();
    void unreachableSendsNothingAndStepsDown_data();
    void unreachableSendsNothingAndStepsDown();
    void reachableAgainListensBeforeElecting_data();
    void reachableAgainListensBeforeElecting();
    void unreachableBeforeStart();

private:
    // No transport: what the controllers send reaches transmitGroupDatagram.
    NetworkThreadInterface m_network { nullptr };
};

void tst_PeerController::initTestCase()
{
    // Turns on the debug output of the peer categories for the whole run.
    // ownPacketsChangeNothing() gains from it: an empty log there means that not even a debug line
    // was written.
    QLoggingCategory::setFilterRules(u"libtez.peer*.debug=true"_s);
}

// Each step is one word: "start" (participate, then the end of the start-up delay), "P<d>" a
// host presence and "M<d>" a master health packet from the peer whose id is the own id plus d,
// "F" a failover.
void tst_PeerController::election_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("state");
    // The offset is relative because the own id differs between machines. 1000 lies outside the
    // offsets the steps use, so it can't be mistaken for a real master.
    QTest::addColumn<int>("masterOffset"); // master id minus own id; 1000 for none
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("demotions"); // higherPriorityMasterAlive emissions

    constexpr int none = 1000;
    QTest::newRow("alone: master") << u"start"_s << int(PeerController::Master) << 0 << QString() << 0;
    // "Higher" and "lower" in the row names mean the numeric id. P1 is therefore a weaker
    // candidate and P-1 a stronger one: with P1 the next election makes the controller master,
    // with P-1 it stays cold.
    QTest::newRow("higher peer known: cold first")
            << u"P1 start"_s << int(PeerController::ColdBackup) << none << QString() << 0;
    QTest::newRow("higher peer known: master at next election")
            << u"P1 start F"_s << int(PeerController::Master) << 0 << QString() << 0;
    QTest::newRow("lower peer known: stays cold")
            << u"P-1 start F"_s << int(PeerController::ColdBackup) << none << QString() << 0;
    // A packet before "start" reaches a controller that has not participated yet. Its id is
    // remembered all the same, so the first election finds a master and ends in HotBackup instead
    // of Master.
    QTest::newRow("master learnt while initialising: hot")
            << u"M-1 start"_s << int(PeerController::HotBackup) << -1 << QString() << 0;
    QTest::newRow("hot backup fails over to master")
            << u"M-1 start F"_s << int(PeerController::Master) << 0 << QString() << 0;
    QTest::newRow("master hears lower priority master")
            << u"start M1"_s << int(PeerController::Master) << 0
            << u"has lower priority, continue operation as master"_s << 0;
    // The row pins two emissions of the signal for this one step down, whereas losing the segment
    // as master gives one, as unreachableSendsNothingAndStepsDown() expects. Anything connected to
    // the signal has to bear a repeat.
    QTest::newRow("master hears higher priority master")
            << u"start M-1"_s << int(PeerController::HotBackup) << -1
            << u"has higher priority, stopping operation as master"_s << 2;
    QTest::newRow("backup hears a higher priority master")
            << u"M-1 start M-2"_s << int(PeerController::HotBackup) << -2
            << u"has higher priority, leaving master"_s << 0;
    QTest::newRow("backup hears a lower priority master")
            << u"M-2 start M-1"_s << int(PeerController::HotBackup) << -2
            << u"has lower priority, keeping master"_s << 0;
    // A better candidate than the controller itself costs it the hot role, but an announcement
    // doesn't make that peer master: the master id stays at own - 1.
    QTest::newRow("hot backup goes cold for a lower candidate")
            << u"M-1 start P-2"_s << int(PeerController::ColdBackup) << -1 << QString() << 0;
    // The failed master was also announced as a peer with a lower id. It must not count as a
    // candidate in the failover, or the controller would stay cold as in the row with "P-1 start
    // F".
    QTest::newRow("failover from a master in the table: own id stays master id")
            << u"P-1 M-1 start F"_s << int(PeerController::Master) << 0 << QString() << 0;
    // Out of Started a controller always goes cold first; any new peer, even one that does not
    // take the lead, runs the election that settles it.
    QTest::newRow("cold from start, a higher peer joins: master")
            << u"P2 start P3"_s << int(PeerController::Master) << 0 << QString() << 0;
    QTest::newRow("cold from start with a master, a higher peer joins: hot")
            << u"M-1 P2 start P3"_s << int(PeerController::HotBackup) << -1 << QString() << 0;
    QTest::newRow("hot backup, a lower peer joins after a higher one: cold")
            << u"M-1 start P3 P-2"_s << int(PeerController::ColdBackup) << -1 << QString() << 0;
}

void tst_PeerController::election()
{
    QFETCH(QString, steps);
    QFETCH(int, state);
    QFETCH(int, masterOffset);
    QFETCH(QString, warning);
    QFETCH(int, demotions);

    PeerController controller(&m_network);
    QSignalSpy demoted(&controller, &PeerController::higherPriorityMasterAlive);
    const TezPeerId own = controller.ownId();
    // An expected message that never comes fails the test, so this both silences the warning and
    // demands it. The text is escaped because it is used as a regular expression.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QTest::failOnWarning(QRegularExpression(u"collision"_s));

    for (const QString &step : steps.split(u' ')) {
        if (step == u"start") {
            controller.participate();
            controller.startingAnnouncementAndOperation();
        } else if (step == u"F") {
            controller.failover();
        } else {
            // "P-2" gives -2, which is widened to qint64 with its sign before the conversion, so
            // that the sum is own - 2.
            const TezPeerId id = own + TezPeerId(qint64(step.mid(1).toInt()));
            if (step.startsWith(u'P'))
                controller.parseHostPresencePacket(hostPresence(id));
            else
                controller.parseMasterHealthPacket(masterHealth(id));
        }
    }
    QCOMPARE(int(controller.state()), state);
    QCOMPARE(controller.masterId(), masterOffset == 1000 ? 0 : own + TezPeerId(qint64(masterOffset)));
    QCOMPARE(demoted.size(), demotions);
}

void tst_PeerController::failoverRepeatsWhileNoMasterIsKnown()
{
    PeerController controller(&m_network);
    // A peer with a lower id that never sends a health packet: the controller defers to it and
    // goes cold, yet has no master to follow.
    controller.parseHostPresencePacket(hostPresence(controller.ownId() - 1));
    controller.participate();
    controller.startingAnnouncementAndOperation();
    QCOMPARE(controller.state(), PeerController::ColdBackup);

    // The failover timer is running; with nobody sending health packets it keeps firing.
    QSignalSpy masters(&controller, &PeerController::masterChanged);
    // The master id is 0 before and after each round, so here the signal marks a repeated election
    // rather than a new value. Two emissions show that the timer goes on after its first timeout.
    QTRY_VERIFY_WITH_TIMEOUT(masters.size() >= 2, 2000);
    for (const QList<QVariant> &arguments : masters)
        QCOMPARE(arguments.first().value<TezPeerId>(), TezPeerId(0));
    QCOMPARE(controller.state(), PeerController::ColdBackup);
}

void tst_PeerController::knownPeerKeepsFirstAnnouncement()
{
    PeerController controller(&m_network);
    QSignalSpy counts(&controller, &PeerController::peerCountChanged);
    const TezPeerId id = controller.ownId() + 5;
    controller.parseHostPresencePacket(hostPresence(id, u"first"_s, QHostAddress(u"10.0.0.5"_s)));
    // Same id with another name and address. The entry must keep the first data, and the count
    // must not be announced again.
    controller.parseHostPresencePacket(hostPresence(id, u"second"_s, QHostAddress(u"10.0.0.6"_s)));
    QCOMPARE(counts.size(), 1);
    QCOMPARE(controller.peers().size(), size_t(1));
    const PeerController::PeerInfo &info = controller.peers().at(id);
    QCOMPARE(info.hostName, u"first"_s);
    QCOMPARE(info.address, QHostAddress(u"10.0.0.5"_s));
}

void tst_PeerController::ownPacketsChangeNothing()
{
    PeerController controller(&m_network);
    controller.participate();
    controller.startingAnnouncementAndOperation();
    QSignalSpy changes(&controller, &PeerController::stateChanged);
    QSignalSpy masters(&controller, &PeerController::masterChanged);
    QSignalSpy counts(&controller, &PeerController::peerCountChanged);
    {
        const LogCapture capture;
        // With multicast loopback a host receives its own group datagrams. Were they taken for
        // another controller's, the own id would enter the peer table or be weighed as a rival
        // master.
        controller.parseHostPresencePacket(hostPresence(controller.ownId()));
        controller.parseMasterHealthPacket(masterHealth(controller.ownId()));
        QCOMPARE(LogCapture::lines(), QStringList());
    }
    QCOMPARE(changes.size(), 0);
    QCOMPARE(masters.size(), 0);
    QCOMPARE(counts.size(), 0);
    QVERIFY(controller.peers().empty());
}

// No controller has id 0; as a sender it would read as "no master" and restart the election with
// every packet. Ignored in every state, with one warning per kind of packet.
void tst_PeerController::peerIdZeroIsIgnored()
{
    PeerController backup(&m_network);
    // Health from own - 1 before the start makes this controller a hot backup, the other one
    // starts alone and becomes master, so both roles are covered.
    backup.parseMasterHealthPacket(masterHealth(backup.ownId() - 1));
    backup.participate();
    backup.startingAnnouncementAndOperation();
    QCOMPARE(backup.state(), PeerController::HotBackup);
    PeerController master(&m_network);
    master.participate();
    master.startingAnnouncementAndOperation();
    QCOMPARE(master.state(), PeerController::Master);

    // QTest looks at the ignored messages first, and each ignoreMessage() call uses up one
    // message. A second warning of the same kind therefore ends up here and fails the test.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    for (PeerController *controller : { &backup, &master }) {
        const TezPeerId masterId = controller->masterId();
        QSignalSpy changes(controller, &PeerController::stateChanged);
        QSignalSpy masters(controller, &PeerController::masterChanged);
        QSignalSpy demoted(controller, &PeerController::higherPriorityMasterAlive);
        QTest::ignoreMessage(QtWarningMsg, "Ignoring master health packets with peer id 0");
        QTest::ignoreMessage(QtWarningMsg, "Ignoring host presence packets with peer id 0");
        // Twenty packets of each kind may produce only one warning each. The expectations are set
        // anew for each controller, so the limit counts per controller and not per process.
        for (int i = 0; i < 20; ++i) {
            controller->parseMasterHealthPacket(masterHealth(0));
            controller->parseHostPresencePacket(hostPresence(0));
        }
        QCOMPARE(changes.size(), 0);
        QCOMPARE(masters.size(), 0);
        QCOMPARE(demoted.size(), 0);
        QCOMPARE(controller->masterId(), masterId);
        QVERIFY(controller->peers().empty());
    }
}

void tst_PeerController::peerTimeoutWiring()
{
    PeerController controller(&m_network);
    QTest::ignoreMessage(QtWarningMsg, "peerTimeout(): sender is not a QTimer");
    // Called directly, the slot has no sender, which it must report rather than use.
    controller.peerTimeout();

    QTimer unnamed;
    unnamed.setSingleShot(true);
    connect(&unnamed, &QTimer::timeout, &controller, &PeerController::peerTimeout);
    QTest::ignoreMessage(QtWarningMsg, "peerTimeout(): peerId property invalid");
    // This sender is a QTimer but carries no peerId property, so the second check in the slot
    // rejects it. The wait below lets the event loop deliver the timeout.
    unnamed.start(0);
    QTRY_VERIFY(!unnamed.isActive());

    // A real peer that falls silent leaves the table after its timeout.
    QSignalSpy counts(&controller, &PeerController::peerCountChanged);
    controller.parseHostPresencePacket(hostPresence(controller.ownId() + 1));
    QCOMPARE(controller.peers().size(), size_t(1));
    // The first emission is the peer being added, the second its removal with a count of 0.
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 2, 2000);
    QCOMPARE(counts.last().first().toInt(), 0);
    QVERIFY(controller.peers().empty());
}

void tst_PeerController::hostPresenceLayout_data()
{
    QTest::addColumn<QByteArray>("nameField"); // bytes 48..303 as sent
    QTest::addColumn<QString>("parsedName");

    // The fields are 256 bytes each: "wall-1" and the UTF-8 form of "Bühne" both take 6 bytes,
    // followed by 250 zeros. The middle row has no zero at all, so reading has to stop at the end
    // of the field.
    QTest::newRow("short name") << (QByteArray("wall-1") + QByteArray(250, '\0')) << u"wall-1"_s;
    QTest::newRow("name without terminator") << QByteArray(256, 'n') << QString(256, u'n');
    QTest::newRow("multi-byte name") << (u"Bühne"_s.toUtf8() + QByteArray(250, '\0')) << u"Bühne"_s;
}

void tst_PeerController::hostPresenceLayout()
{
    QFETCH(QByteArray, nameField);
    QFETCH(QString, parsedName);

    PeerController controller(&m_network);
    QByteArray payload(PeerController::kHostPresenceSize, '\0');
    qToLittleEndian<quint64>(controller.ownId() + 1, payload.data());
    // The address is sent with its last number first: 10, 1, 168, 192. It fills bytes 16 to 19,
    // and the name starts at 48 and ends with the payload at 304.
    const QByteArray address("\x0a\x01\xa8\xc0", 4); // 192.168.1.10
    payload.replace(16, 4, address);
    payload.replace(48, 256, nameField);
    controller.parseHostPresencePacket(received('H', payload));
    const PeerController::PeerInfo &info = controller.peers().at(controller.ownId() + 1);
    QCOMPARE(info.hostName, parsedName);
    QCOMPARE(info.address, QHostAddress(u"192.168.1.10"_s));

    // And the builder writes what the parser reads, with long names cut at 64 bytes.
    const QByteArray built = PeerController::hostPresencePayload(7, QString(100, u'x'),
                                                                 QHostAddress(u"192.168.1.10"_s));
    QCOMPARE(built.size(), 304);
    QCOMPARE(built.first(8), QByteArray("\x07\0\0\0\0\0\0\0", 8));
    QCOMPARE(built.sliced(16, 4), address);
    QCOMPARE(built.sliced(48, 64), QByteArray(64, 'x'));
    // The name begins at 48 and is cut after 64 bytes, so everything from 112 on is zero: 304 -
    // 112 = 192 bytes. The parser is more generous and reads names over the whole field.
    QCOMPARE(built.sliced(112), QByteArray(192, '\0'));
    // A null address is written as four zero bytes, so the layout stays the same without one.
    QCOMPARE(PeerController::hostPresencePayload(7, u"h"_s, QHostAddress()).sliced(16, 4),
             QByteArray(4, '\0'));
}

void tst_PeerController::masterHealthLayout()
{
    PeerController controller(&m_network);
    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitGroupDatagram);
    // Called on a controller that has not participated: both functions send at once whatever the
    // role, as long as the segment is reachable.
    controller.sendMasterHealth();
    controller.sendAnnouncement();
    QCOMPARE(sent.size(), 2);
    const QNetworkDatagram health = sent.at(0).first().value<QNetworkDatagram>();
    // The length is explicit because the header ends in zero bytes. Header, id and padding add up
    // to 8 + 8 + 4 = 20 bytes, compared as hex so that a mismatch is readable.
    QByteArray expected("TEZM1\0\0\0", 8);
    QByteArray id(8, '\0');
    qToLittleEndian<quint64>(controller.ownId(), id.data());
    expected += id + QByteArray(4, '\0');
    QCOMPARE(health.data().toHex(' '), expected.toHex(' '));
    // The controller leaves address and port unset (-1 is Qt's value for no port), so choosing the
    // destination is up to the transport.
    QVERIFY(health.destinationAddress().isNull());
    QCOMPARE(health.destinationPort(), -1);
    QCOMPARE(sent.at(1).first().value<QNetworkDatagram>().data().size(), 8 + 304);

    // A longer health packet is accepted; only the id is read.
    controller.parseMasterHealthPacket(received('M', masterHealth(controller.ownId() + 3).payload() + "extra"));
    QCOMPARE(controller.masterId(), controller.ownId() + 3);
}

void tst_PeerController::newMasterSendsHealthAtOnce()
{
    PeerController controller(&m_network);
    // The spy has to be there before the start, because the announcement and the first health
    // packet are sent during the two calls below, without waiting for a timer.
    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitGroupDatagram);
    controller.participate();
    controller.startingAnnouncementAndOperation();
    QCOMPARE(controller.state(), PeerController::Master);
    QStringList types;
    for (const QList<QVariant> &arguments : sent)
        types.append(QChar(char(arguments.first().value<QNetworkDatagram>().data().at(3))));
    QCOMPARE(types, QStringList({ u"H"_s, u"M"_s }));
}

void tst_PeerController::publishedState()
{
    StateSink sink;
    PeerController controller(&m_network);
    // The peer with the larger id is announced first, yet the published list is expected in
    // ascending order of ids.
    controller.parseHostPresencePacket(hostPresence(controller.ownId() + 2, u"b"_s, QHostAddress(u"10.0.0.3"_s)));
    controller.parseHostPresencePacket(hostPresence(controller.ownId() + 1, u"a"_s, QHostAddress()));
    controller.participate();
    controller.startingAnnouncementAndOperation();
    // With peers known, the start ends in ColdBackup. Both have higher ids, so this second
    // election makes the controller master.
    controller.failover();
    QCOMPARE(controller.state(), PeerController::Master);
    QCOMPARE(sink.last.stateName, u"Master"_s);
    // Published ids keep only the low 32 bits: 0x20000000a01 becomes 0xa01, or 2561. They suit
    // display and comparison with each other, not use as full peer ids.
    QCOMPARE(sink.last.ownId, qint32(quint32(controller.ownId())));
    QCOMPARE(sink.last.masterId, qint32(quint32(controller.ownId())));
    QCOMPARE(sink.last.peers,
             QList<PeerState>({ PeerState { qint32(quint32(controller.ownId() + 1)), u"0.0.0.0"_s, u"a"_s },
                                PeerState { qint32(quint32(controller.ownId() + 2)), u"10.0.0.3"_s, u"b"_s } }));
    QCOMPARE(sink.last.interfaceAddress, u"0.0.0.0"_s);
    QVERIFY(!sink.last.hostName.isEmpty());
}

void tst_PeerController::startCommand()
{
    PeerController controller(&m_network);
    class Commander : public Publisher<Command>
    {
    } commander;
    Message<Command::PeerController> command;
    command.header.action = Action::Apply;
    // Any action but Start would do for the first message; the controller must stay idle. The
    // state is compared right after publish(), so the command has to take effect before that call
    // returns.
    commander.publish(command);
    QCOMPARE(controller.state(), PeerController::Idle);
    command.header.action = Action::Start;
    commander.publish(command);
    QCOMPARE(controller.state(), PeerController::Initialize);
}

// A burst of fresh ids at once: the table takes no more than either bound allows, and the ids
// beyond are reported by one warning, the next one ten seconds later at the earliest.
void tst_PeerController::newPeerBounds_data()
{
    QTest::addColumn<int>("maximumPeers");
    QTest::addColumn<int>("perSecond");
    QTest::addColumn<int>("expected");

    // The test offers 1000 ids, so each row needs its limit to be below that. Here the limit per
    // second must also not exceed the table size, or the table would fill up first. The second row
    // raises the rate to 1000 to leave only the table size in force.
    QTest::newRow("new peers per second") << PeerController::kDefaultMaximumPeerCount
                                          << PeerController::kDefaultMaximumNewPeersPerSecond
                                          << PeerController::kDefaultMaximumNewPeersPerSecond;
    QTest::newRow("known peers") << PeerController::kDefaultMaximumPeerCount << 1000
                                 << PeerController::kDefaultMaximumPeerCount;
    QTest::newRow("none admitted") << 0 << 1000 << 0;
}

void tst_PeerController::newPeerBounds()
{
    QFETCH(int, maximumPeers);
    QFETCH(int, perSecond);
    QFETCH(int, expected);

    PeerController controller(&m_network);
    controller.setMaximumPeerCount(maximumPeers);
    controller.setMaximumNewPeersPerSecond(perSecond);
    // The warning comes with the first id turned away, hence the count of 1. The remaining ones
    // fall into the ten seconds of silence, and a second warning would hit failOnWarning() below.
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(u"Ignored host presence packets of 1 new peer ids: the limits "
                                    "are %1 known peers and %2 new ones per second"_s
                                            .arg(maximumPeers)
                                            .arg(perSecond)));
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    // The loop never returns to the event loop, so no peer can time out and make room meanwhile.
    // It also has to finish within one admission window for the first row to hold.
    for (int i = 1; i <= 1000; ++i)
        controller.parseHostPresencePacket(hostPresence(controller.ownId() + TezPeerId(i)));
    QCOMPARE(controller.peers().size(), size_t(expected));
    if (expected == 0)
        return;
    // The first ones got in, and a peer already known is refreshed beyond the bounds.
    QVERIFY(controller.peers().contains(controller.ownId() + TezPeerId(expected)));
    QSignalSpy counts(&controller, &PeerController::peerCountChanged);
    // own + 1 was admitted first and is still known, so its packet passes with the limits used up:
    // no change of the count and, as failOnWarning() still applies, no warning.
    controller.parseHostPresencePacket(hostPresence(controller.ownId() + 1));
    QCOMPARE(counts.size(), 0);
}

// A flood of fresh ids, above or below the own id, changes neither the master nor the role a
// master holds; a backup goes cold at most once, for the first lower candidate, as the rule says.
void tst_PeerController::floodLeavesElectionAlone_data()
{
    QTest::addColumn<bool>("backup"); // hot backup of the master own - 1, else master
    QTest::addColumn<int>("direction"); // fresh ids above (+1) or below (-1) the own id
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("stateChanges");

    QTest::newRow("master, higher ids") << false << 1 << int(PeerController::Master) << 0;
    QTest::newRow("master, lower ids") << false << -1 << int(PeerController::Master) << 0;
    QTest::newRow("hot backup, higher ids") << true << 1 << int(PeerController::HotBackup) << 0;
    // These ids are also below the master own - 1. The first one sends the hot backup cold, and
    // the thousands that follow must not move it again.
    QTest::newRow("hot backup, lower ids") << true << -1 << int(PeerController::ColdBackup) << 1;
}

void tst_PeerController::floodLeavesElectionAlone()
{
    QFETCH(bool, backup);
    QFETCH(int, direction);
    QFETCH(int, state);
    QFETCH(int, stateChanges);

    PeerController controller(&m_network);
    const TezPeerId own = controller.ownId();
    if (backup)
        controller.parseMasterHealthPacket(masterHealth(own - 1));
    start(controller);
    // Recorded after the start: own - 1 for a backup, the own id for a master. The flood must
    // leave it as it is.
    const TezPeerId master = controller.masterId();
    QSignalSpy changes(&controller, &PeerController::stateChanged);
    QSignalSpy masters(&controller, &PeerController::masterChanged);
    QSignalSpy demoted(&controller, &PeerController::higherPriorityMasterAlive);
    QSignalSpy elected(&controller, &PeerController::electedAsMaster);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Ignored host presence packets"_s));
    for (int i = 0; i < 20000; ++i) {
        // Starts ten away from the own id, so no fresh id equals the master at own - 1. Upwards
        // the ids run from own + 10 to own + 20009, downwards from own - 10 to own - 20009.
        const TezPeerId id = own + TezPeerId(qint64(direction) * (10 + i));
        controller.parseHostPresencePacket(hostPresence(id));
    }
    QCOMPARE(int(controller.state()), state);
    QCOMPARE(changes.size(), stateChanges);
    QCOMPARE(controller.masterId(), master);
    QCOMPARE(masters.size(), 0);
    QCOMPARE(demoted.size(), 0);
    QCOMPARE(elected.size(), 0);
    QVERIFY(controller.peers().size() <= size_t(controller.maximumPeerCount()));
}

// Fresh ids keep coming for longer than a peer timeout: the known peer, announcing itself as
// usual, stays all along; the flood's admitted ids time out and new ones take their place.
void tst_PeerController::knownPeerRefreshedThroughFlood()
{
    PeerController controller(&m_network);
    start(controller);
    const TezPeerId known = controller.ownId() + 1;
    // The known peer has to be admitted before the flood begins, since afterwards it would compete
    // with the fresh ids for a place.
    controller.parseHostPresencePacket(hostPresence(known));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Ignored host presence packets"_s));

    QSignalSpy masters(&controller, &PeerController::masterChanged);
    QSignalSpy removed(&controller, &PeerController::peerCountChanged);
    TezPeerId next = controller.ownId() + 1000;
    int rounds = 0;
    bool knownMissing = false;
    size_t most = 0;
    QTimer feed;
    connect(&feed, &QTimer::timeout, &controller, [&] {
        for (int i = 0; i < 500; ++i)
            controller.parseHostPresencePacket(hostPresence(next++));
        // The known peer speaks last in each round, when the fresh ids have already used up what
        // the limits allow. Its refresh must not depend on free places.
        controller.parseHostPresencePacket(hostPresence(known));
        // Once set, the flag stays set, so a gap in a single round fails the test even if the peer
        // is back by the end.
        knownMissing = knownMissing || !controller.peers().contains(known);
        most = std::max(most, controller.peers().size());
        ++rounds;
    });
    feed.start(100);
    // Two seconds: past two admission windows and several peer timeouts.
    QTRY_VERIFY_WITH_TIMEOUT(rounds >= 20, 10000);
    feed.stop();
    QVERIFY(!knownMissing);
    QVERIFY(most <= size_t(PeerController::kDefaultMaximumPeerCount));
    QCOMPARE(masters.size(), 0);
    QCOMPARE(controller.state(), PeerController::Master);
    // Peers of the first window timed out while the flood went on.
    QVERIFY(!controller.peers().contains(controller.ownId() + 1000));
}

// One timer serves every peer: each leaves the table at its own deadline, which its
// announcements move on, never before.
void tst_PeerController::peersTimeOutEachAtItsDeadline()
{
    PeerController controller(&m_network);
    const TezPeerId early = controller.ownId() + 1;
    const TezPeerId late = controller.ownId() + 2;
    QElapsedTimer clock;
    // The clock starts before the first announcement, so a time read from it is never less than
    // the age of an entry and the lower bounds below can't fail through a late start.
    clock.start();
    controller.parseHostPresencePacket(hostPresence(early));
    controller.parseHostPresencePacket(hostPresence(late));
    qint64 lateAnnounced = -1;
    qint64 earlyGone = -1;
    qint64 lateGone = -1;
    // Connected after both peers were added, so it only sees removals. The checks for a negative
    // value keep the first time each peer was found missing.
    connect(&controller, &PeerController::peerCountChanged, &controller, [&] {
        if (earlyGone < 0 && !controller.peers().contains(early))
            earlyGone = clock.elapsed();
        if (lateGone < 0 && !controller.peers().contains(late))
            lateGone = clock.elapsed();
    });
    // 300 ms has to be shorter than the peer timeout, or the peer would be gone before its second
    // announcement. The time is taken before the packet is parsed, so the new deadline can't lie
    // earlier than computed from it.
    QTimer::singleShot(300, &controller, [&] {
        lateAnnounced = clock.elapsed();
        controller.parseHostPresencePacket(hostPresence(late));
    });
    QTRY_VERIFY_WITH_TIMEOUT(lateGone >= 0, 5000);
    QVERIFY(earlyGone >= PeerController::kPeerTimeoutMs);
    QVERIFY2(lateGone >= lateAnnounced + PeerController::kPeerTimeoutMs,
             qPrintable(u"announced at %1 ms, gone at %2 ms"_s.arg(lateAnnounced).arg(lateGone)));
    QVERIFY(earlyGone <= lateGone);
    QVERIFY(controller.peers().empty());
}

// Without the segment a controller sends nothing and leaves mastership; a master's way out is
// the usual one (higherPriorityMasterAlive stops the streams). A peer's timeout is waited for:
// in that time a master would have sent ten health packets and a few announcements.
void tst_PeerController::unreachableSendsNothingAndStepsDown_data()
{
    QTest::addColumn<bool>("backup"); // hot backup of the master own - 1, else master
    QTest::addColumn<int>("demotions");

    QTest::newRow("master") << false << 1;
    QTest::newRow("hot backup") << true << 0;
}

void tst_PeerController::unreachableSendsNothingAndStepsDown()
{
    QFETCH(bool, backup);
    QFETCH(int, demotions);

    PeerController controller(&m_network);
    if (backup)
        controller.parseMasterHealthPacket(masterHealth(controller.ownId() - 1));
    start(controller);
    QCOMPARE(controller.state(), backup ? PeerController::HotBackup : PeerController::Master);
    QSignalSpy demoted(&controller, &PeerController::higherPriorityMasterAlive);
    QSignalSpy masters(&controller, &PeerController::masterChanged);
    // Created after the start, so the datagrams a master sends on election are not counted.
    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitGroupDatagram);
    StateSink sink;

    controller.setSegmentReachable(false);
    // The step down happens within the call. The controller returns to Initialize and forgets its
    // master, whichever role it had.
    QCOMPARE(controller.state(), PeerController::Initialize);
    QCOMPARE(demoted.size(), demotions);
    QCOMPARE(controller.masterId(), TezPeerId(0));
    QCOMPARE(masters.size(), 1);
    QCOMPARE(sink.last.stateName, u"Initialize"_s);
    QCOMPARE(sink.last.masterId, 0);

    // Packets that still arrive are learnt, but nothing is applied or sent, not even by a
    // direct call to the end of the start-up delay.
    QSignalSpy counts(&controller, &PeerController::peerCountChanged);
    // This peer doubles as a stopwatch: once it has been added and has timed out, a full peer
    // timeout has passed in which no running timer of the controller sent anything.
    controller.parseHostPresencePacket(hostPresence(controller.ownId() + 1));
    controller.startingAnnouncementAndOperation();
    controller.sendAnnouncement();
    controller.sendMasterHealth();
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 2, 5000); // the peer added and timed out
    QCOMPARE(controller.state(), PeerController::Initialize);
    QCOMPARE(sentTypes(sent), QString());
    QCOMPARE(demoted.size(), demotions);
}

// Back on the segment the controller listens before electing: alone it is master again soon;
// a master it hears meanwhile (the backup that took over, or a lower one) keeps the role.
void tst_PeerController::reachableAgainListensBeforeElecting_data()
{
    QTest::addColumn<int>("masterOffset"); // master health heard while listening; 0 for none
    QTest::addColumn<int>("state");

    QTest::newRow("alone: master again") << 0 << int(PeerController::Master);
    QTest::newRow("the backup took over: hot backup") << 1 << int(PeerController::HotBackup);
    QTest::newRow("a lower master: hot backup") << -1 << int(PeerController::HotBackup);
}

void tst_PeerController::reachableAgainListensBeforeElecting()
{
    QFETCH(int, masterOffset);
    QFETCH(int, state);

    PeerController controller(&m_network);
    start(controller);
    controller.setSegmentReachable(false);
    QSignalSpy elected(&controller, &PeerController::electedAsMaster);
    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitGroupDatagram);
    QTimer health;
    // With an offset of 0 this is the own id and no timer is started, so it is used only in the
    // rows with another master.
    const TezPeerId other = controller.ownId() + TezPeerId(qint64(masterOffset));
    if (masterOffset != 0) {
        // The health packets go on for the whole test. A single one would not do, as a hot backup
        // that stops hearing its master fails over and becomes master itself.
        connect(&health, &QTimer::timeout, &controller, [&] {
            controller.parseHostPresencePacket(hostPresence(other));
            controller.parseMasterHealthPacket(masterHealth(other));
        });
        health.start(PeerController::kMasterHealthIntervalMs);
    }

    QElapsedTimer clock;
    clock.start();
    controller.setSegmentReachable(true);
    QCOMPARE(controller.state(), PeerController::Initialize);
    QTRY_COMPARE_WITH_TIMEOUT(int(controller.state()), state, 3000);
    // Qt's coarse timers may fire up to 5 percent early, so a listening time of 1000 ms would be
    // accepted from 950 ms on. The clock was started before the call, so it can't read short.
    QVERIFY(clock.elapsed() >= PeerController::kReachableListenMs * 95 / 100); // coarse
    QCOMPARE(elected.size(), state == PeerController::Master ? 1 : 0);
    // In the row with offset 1 the other master has the lower priority and still keeps the role: a
    // controller that comes back joins as backup instead of claiming its old place.
    QCOMPARE(controller.masterId(), state == PeerController::Master ? controller.ownId() : other);
    // Its first datagram is the announcement on starting again.
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sentTypes(sent).front(), u'H');
}

// Unreachable before participating: it waits in Initialize, and the start-up follows the
// segment's return after the listening time.
void tst_PeerController::unreachableBeforeStart()
{
    PeerController controller(&m_network);
    controller.setSegmentReachable(false);
    QCOMPARE(controller.state(), PeerController::Idle);
    controller.participate();
    QCOMPARE(controller.state(), PeerController::Initialize);
    // Ends the start-up delay by hand. While the segment is unreachable this must not start an
    // election, so the state stays the same and only the return of the segment leads on.
    controller.startingAnnouncementAndOperation();
    QCOMPARE(controller.state(), PeerController::Initialize);
    controller.setSegmentReachable(true);
    QTRY_COMPARE_WITH_TIMEOUT(controller.state(), PeerController::Master, 3000);
}

// Runs with a QCoreApplication, whose event loop drives the controller's timers; no display is
// needed.
QTEST_GUILESS_MAIN(tst_PeerController)
#include "tst_peercontroller.moc"
