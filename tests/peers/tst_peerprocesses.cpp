// The election between real controller processes, each in a network namespace of its own on one
// bridge. The MAC addresses fix the peer ids: host a has the lowest, c the highest.

#include <QTest>

#include <support/testnetwork.h>

#include "peerprocess.h"

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;

namespace {

// Start-up takes the 2 s initialisation delay plus the start of a sanitizer build; generous, as
// the tests share the machine with others.
constexpr int kStartTimeoutMs = 20000;
constexpr int kEventTimeoutMs = 10000;

struct Host
{
    QString name;
    QString address;
    QString mac;
    QString id; // the peer id the MAC address gives, as the host prints it
};

const Host kA{ u"a"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:0a"_s, u"2000000000a"_s };
const Host kB{ u"b"_s, u"198.18.0.2/24"_s, u"02:00:00:00:00:0b"_s, u"2000000000b"_s };
const Host kC{ u"c"_s, u"198.18.0.3/24"_s, u"02:00:00:00:00:0c"_s, u"2000000000c"_s };

bool build(TestNetwork &network, const QList<Host> &hosts)
{
    QList<TestSupport::TestInterface> interfaces;
    for (const Host &host : hosts)
        interfaces.append({ host.name, u"eth0"_s, host.address, host.mac, u"lan0"_s });
    return network.build(interfaces);
}

// A controller inside one of the hosts.
class Controller : public PeerProcess
{
public:
    Controller(TestNetwork &network, const Host &host)
        : PeerProcess(network, host.name, QStringLiteral(TEZHOST_PATH))
    {
    }
};

const QStringList kStartedAsMaster{ u"Initialize"_s, u"Started"_s, u"Master"_s };
const QStringList kStartedAsHotBackup{ u"Initialize"_s, u"Started"_s, u"HotBackup"_s };

} // namespace

Q_DECLARE_METATYPE(Host)

class tst_PeerProcesses : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void simultaneousMastersResolveToLowestId();
    void lateJoinerBecomesHotBackup_data();
    void lateJoinerBecomesHotBackup();
    void killedMasterIsSucceededByNextLowest();
};

void tst_PeerProcesses::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    // Inherited by the controllers: their election log goes to standard error.
    qputenv("QT_LOGGING_RULES", "libtez.peer*.debug=true");
}

void tst_PeerProcesses::simultaneousMastersResolveToLowestId()
{
    TestNetwork network;
    QVERIFY2(build(network, { kA, kB }), qPrintable(network.errorString()));
    // Two controllers that start at the same moment only both become master if neither hears
    // the other's first announcement; the coarse start-up delay can put them tens of
    // milliseconds apart, so b is held apart until both have taken the role.
    QVERIFY(partitionPeerTraffic(network, kB.name));
    Controller a(network, kA);
    Controller b(network, kB);
    QTRY_VERIFY_WITH_TIMEOUT(a.has(u"state"_s, u"Master"_s) && b.has(u"state"_s, u"Master"_s),
                             kStartTimeoutMs);
    QCOMPARE(a.values(u"id"_s), QStringList{ kA.id });
    QCOMPARE(b.values(u"id"_s), QStringList{ kB.id });

    QVERIFY(healPeerTraffic(network, kB.name));
    QTRY_VERIFY_WITH_TIMEOUT(b.lastState() == u"HotBackup" && a.has(u"peers"_s, u"1"_s),
                             kEventTimeoutMs);
    QCOMPARE(b.values(u"state"_s),
             (kStartedAsMaster + QStringList{ u"ColdBackup"_s, u"HotBackup"_s }));
    QVERIFY2(b.errors().contains(u"Master collision detected! Peer " + kA.id
                                 + u" has higher priority, stopping operation as master"),
             qPrintable(b.errors()));
    QCOMPARE(b.values(u"master"_s).last(), kA.id);
    // a learnt b and its health packets, and kept the role all along.
    QTRY_VERIFY_WITH_TIMEOUT(b.has(u"peers"_s, u"1"_s), kEventTimeoutMs);
    QCOMPARE(a.values(u"state"_s), kStartedAsMaster);
    QVERIFY(a.isRunning() && b.isRunning());
}

void tst_PeerProcesses::lateJoinerBecomesHotBackup_data()
{
    QTest::addColumn<Host>("master");
    QTest::addColumn<Host>("joiner");
    QTest::newRow("higher id joins") << kA << kB;
    // A lower id does not displace a running master.
    QTest::newRow("lower id joins") << kB << kA;
}

void tst_PeerProcesses::lateJoinerBecomesHotBackup()
{
    QFETCH(Host, master);
    QFETCH(Host, joiner);
    TestNetwork network;
    QVERIFY2(build(network, { kA, kB }), qPrintable(network.errorString()));

    Controller first(network, master);
    QTRY_VERIFY_WITH_TIMEOUT(first.has(u"state"_s, u"Master"_s), kStartTimeoutMs);
    Controller late(network, joiner);
    QTRY_VERIFY_WITH_TIMEOUT(late.has(u"state"_s, u"HotBackup"_s) && first.has(u"peers"_s, u"1"_s),
                             kStartTimeoutMs);

    // The master was learnt from its health packets during the start-up delay.
    const qint64 started = late.time(u"state"_s, u"Started"_s);
    const qint64 learnt = late.time(u"master"_s, master.id);
    QVERIFY(learnt >= 0);
    QVERIFY2(learnt < started, "master learnt only after the start-up delay");
    QVERIFY2(late.errors().contains(u"Elected new master " + master.id), qPrintable(late.errors()));
    QCOMPARE(late.values(u"state"_s), kStartedAsHotBackup);
    QCOMPARE(late.values(u"master"_s), QStringList{ master.id });
    QCOMPARE(first.values(u"state"_s), kStartedAsMaster);
    QVERIFY(first.isRunning() && late.isRunning());
}

void tst_PeerProcesses::killedMasterIsSucceededByNextLowest()
{
    TestNetwork network;
    QVERIFY2(build(network, { kA, kB, kC }), qPrintable(network.errorString()));

    // One after the other, so that the roles do not depend on who finishes starting first.
    Controller a(network, kA);
    QTRY_VERIFY_WITH_TIMEOUT(a.has(u"state"_s, u"Master"_s), kStartTimeoutMs);
    Controller b(network, kB);
    QTRY_VERIFY_WITH_TIMEOUT(b.has(u"state"_s, u"HotBackup"_s), kStartTimeoutMs);
    Controller c(network, kC);
    QTRY_VERIFY_WITH_TIMEOUT(c.has(u"state"_s, u"ColdBackup"_s) && b.has(u"peers"_s, u"2"_s),
                             kStartTimeoutMs);
    QCOMPARE(c.values(u"state"_s), (QStringList{ u"Initialize"_s, u"Started"_s, u"ColdBackup"_s }));
    QCOMPARE(b.values(u"state"_s), kStartedAsHotBackup);

    const qint64 killed = PeerProcess::now();
    a.kill();
    QTRY_VERIFY_WITH_TIMEOUT(b.lastState() == u"Master" && c.lastState() == u"HotBackup",
                             kEventTimeoutMs);
    QCOMPARE(b.values(u"state"_s, killed), QStringList{ u"Master"_s });
    QCOMPARE(b.values(u"master"_s, killed), QStringList{ kB.id });
    QCOMPARE(c.values(u"state"_s, killed), QStringList{ u"HotBackup"_s });

    // c failed over to no master, stayed cold, and turned hot only on b's first health packet.
    // A new master sends its first health packet as it takes the role, before it reports it.
    const qint64 firstHealth = b.time(u"health"_s, {}, killed);
    QVERIFY(firstHealth >= 0);
    QVERIFY(firstHealth <= b.time(u"state"_s, u"Master"_s));
    const qint64 lost = c.time(u"master"_s, u"0"_s, killed);
    QVERIFY(lost >= 0);
    const qint64 learnt = c.time(u"master"_s, kB.id, killed);
    QVERIFY(lost < learnt);
    QVERIFY(c.time(u"state"_s, u"HotBackup"_s) >= firstHealth);
    QVERIFY2(c.errors().contains(u"Elected new master " + kB.id), qPrintable(c.errors()));
    QVERIFY(b.isRunning() && c.isRunning());
}

QTEST_GUILESS_MAIN(tst_PeerProcesses)
#include "tst_peerprocesses.moc"
