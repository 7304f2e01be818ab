// The election between real controller processes, each in a network namespace of its own on one
// bridge. The MAC addresses fix the peer ids: host a has the lowest, c the highest.

#include <QProcess>
#include <QTest>

#include <chrono>
#include <memory>

#include <support/testnetwork.h>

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
    QString id; // the peer id the MAC address gives, as tezpeerhost prints it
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

// Runs nft inside a host; false if it fails.
bool nft(TestNetwork &network, const QString &host, const QString &commands)
{
    const std::unique_ptr<QProcess> process = network.start(host, u"nft"_s, { commands });
    return process && process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() == 0;
}

// Cuts a host off the peer traffic in both directions, and back.
bool partition(TestNetwork &network, const QString &host)
{
    return nft(network, host,
               u"add table inet partition; "
               "add chain inet partition in { type filter hook input priority 0; policy accept; }; "
               "add chain inet partition out { type filter hook output priority 0; policy accept; }; "
               "add rule inet partition in udp dport 7000 drop; "
               "add rule inet partition out udp dport 7000 drop"_s);
}

bool heal(TestNetwork &network, const QString &host)
{
    return nft(network, host, u"delete table inet partition"_s);
}

// One tezpeerhost inside a host, its output lines parsed as they come. Killed on destruction.
class Controller
{
public:
    struct Line
    {
        qint64 us = 0; // monotonic clock, comparable between the processes
        QString kind;
        QString value;
    };

    Controller(TestNetwork &network, const Host &host)
        : m_process(network.start(host.name, QStringLiteral(TEZPEERHOST_PATH), { u"eth0"_s }))
    {
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [this] { readLines(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                         [this] { m_errors += QString::fromUtf8(m_process->readAllStandardError()); });
    }
    ~Controller() { kill(); }

    // SIGKILL: the controller stops between two packets, as at a power cut.
    void kill()
    {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

    [[nodiscard]] bool isRunning() const { return m_process->state() == QProcess::Running; }
    [[nodiscard]] const QString &errors() const { return m_errors; }

    [[nodiscard]] bool has(const QString &kind, const QString &value = {}) const
    {
        return time(kind, value) >= 0;
    }

    // The time of the first such line at or after the given time, -1 if there is none.
    [[nodiscard]] qint64 time(const QString &kind, const QString &value = {}, qint64 after = 0) const
    {
        for (const Line &line : m_lines) {
            if (line.us >= after && line.kind == kind && (value.isEmpty() || line.value == value))
                return line.us;
        }
        return -1;
    }

    // The values of one kind of line at or after the given time, in order.
    [[nodiscard]] QStringList values(const QString &kind, qint64 after = 0) const
    {
        QStringList result;
        for (const Line &line : m_lines) {
            if (line.us >= after && line.kind == kind)
                result.append(line.value);
        }
        return result;
    }

    [[nodiscard]] QString lastState() const
    {
        const QStringList states = values(u"state"_s);
        return states.isEmpty() ? QString() : states.last();
    }

private:
    void readLines()
    {
        m_pending += m_process->readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QStringList fields = QString::fromUtf8(m_pending.first(newline)).split(u' ');
            m_pending.remove(0, newline + 1);
            if (fields.size() >= 2)
                m_lines.append({ fields.at(0).toLongLong(), fields.at(1), fields.value(2) });
        }
    }

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<Line> m_lines;
    QString m_errors;
};

const QStringList kStartedAsMaster{ u"Initialize"_s, u"Started"_s, u"Master"_s };
const QStringList kStartedAsHotBackup{ u"Initialize"_s, u"Started"_s, u"HotBackup"_s };

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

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
    QVERIFY(partition(network, kB.name));
    Controller a(network, kA);
    Controller b(network, kB);
    QTRY_VERIFY_WITH_TIMEOUT(a.has(u"state"_s, u"Master"_s) && b.has(u"state"_s, u"Master"_s),
                             kStartTimeoutMs);
    QCOMPARE(a.values(u"id"_s), QStringList{ kA.id });
    QCOMPARE(b.values(u"id"_s), QStringList{ kB.id });

    QVERIFY(heal(network, kB.name));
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

    const qint64 killed = nowUs();
    a.kill();
    QTRY_VERIFY_WITH_TIMEOUT(b.lastState() == u"Master" && c.lastState() == u"HotBackup",
                             kEventTimeoutMs);
    QCOMPARE(b.values(u"state"_s, killed), QStringList{ u"Master"_s });
    QCOMPARE(b.values(u"master"_s, killed), QStringList{ kB.id });
    QCOMPARE(c.values(u"state"_s, killed), QStringList{ u"HotBackup"_s });

    // c failed over to no master, stayed cold, and turned hot only on b's first health packet.
    const qint64 takeover = b.time(u"state"_s, u"Master"_s);
    const qint64 firstHealth = b.time(u"health"_s, {}, takeover);
    QVERIFY(firstHealth >= 0);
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
