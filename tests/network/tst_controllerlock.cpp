/*
 * Checks that a ControllerLock is held once per name and network namespace, and that it is freed
 * when its holder goes away, even by SIGKILL. The first two tests use lock objects inside this
 * process, the second of them moving between hosts of a test network. The last one runs two real
 * controllers in one host and follows the network states they print as JSON lines, from the wait
 * for the ports to the takeover.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>
#include <optional>

#include <libtez/network/controllerlock.h>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;
using Result = ControllerLock::Result;
using TestSupport::TestNetwork;

namespace {

// A name of this test process alone, so that test runs at once do not meet.
QString lockName(const QString &what)
{
    return u"tez-test-%1-%2"_s.arg(what).arg(QCoreApplication::applicationPid());
}

// A controller (tezhost) in a host of the test network: the network states it printed, and its
// log. Killed on destruction.
class Controller
{
public:
    // A process that could not be started leaves m_process null, and isRunning() copes with that.
    // The handlers capture this, so the object must stay where it is; that is why copying is
    // deleted below.
    Controller(TestNetwork &network, const QString &host)
        : m_process(network.start(host, QStringLiteral(TEZHOST_PATH),
                                  { u"--interface"_s, u"eth0"_s }))
    {
        if (!m_process)
            return;
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [this] { readOutput(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                         [this] { m_errors += m_process->readAllStandardError(); });
    }
    // m_process is declared first and therefore destroyed last. Ending the process here means that
    // its final output is handled while the buffers it goes into still exist.
    ~Controller() { kill(); }
    Controller(const Controller &) = delete;
    Controller &operator=(const Controller &) = delete;

    [[nodiscard]] bool isRunning() const
    {
        return m_process && m_process->state() == QProcess::Running;
    }
    // Searches all states printed so far, not just the latest, and wants the whole text to match.
    [[nodiscard]] bool said(const QString &stateText) const { return m_states.contains(stateText); }
    [[nodiscard]] const QByteArray &errors() const { return m_errors; }
    [[nodiscard]] QByteArray errorTail() const { return m_errors.right(4000); }

    /// SIGKILL: no shutdown, nothing released by the program itself.
    void kill()
    {
        if (isRunning()) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }

private:
    void readOutput()
    {
        m_pending += m_process->readAllStandardOutput();
        qsizetype newline;
        // Output arrives in arbitrary pieces, so an unfinished line waits in m_pending for the
        // next call. A line that is not JSON gives an empty object and is passed over.
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QJsonObject record = QJsonDocument::fromJson(m_pending.first(newline)).object();
            m_pending.remove(0, newline + 1);
            if (record.value(u"type").toString() == u"network")
                m_states.append(record.value(u"state").toString());
        }
    }

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    QStringList m_states;
};

const QString kOtherController =
        u"Another controller on this host already uses the Tez ports 7000 and 7002"_s;

} // namespace

class tst_ControllerLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneHolderPerName();
    void perNetworkNamespace();
    void freedWhenHolderKilled();
};

void tst_ControllerLock::oneHolderPerName()
{
    const QString name = lockName(u"holder"_s);
    auto first = std::make_unique<ControllerLock>(name);
    ControllerLock second(name);
    QCOMPARE(first->tryLock(), Result::Taken);
    // Taking a lock that this object already holds succeeds and is not counted: the single
    // unlock() below is enough to free the name.
    QCOMPARE(first->tryLock(), Result::Taken);
    QCOMPARE(second.tryLock(), Result::HeldElsewhere);
    QVERIFY(first->isHeld());
    QVERIFY(!second.isHeld());
    // Another name is another lock.
    ControllerLock other(lockName(u"other"_s));
    QCOMPARE(other.tryLock(), Result::Taken);

    first->unlock();
    QVERIFY(!first->isHeld());
    QCOMPARE(second.tryLock(), Result::Taken);
    QCOMPARE(first->tryLock(), Result::HeldElsewhere);
    // The last holder's end frees it.
    first.reset();
    second.unlock();
    ControllerLock third(name);
    QCOMPARE(third.tryLock(), Result::Taken);
}

void tst_ControllerLock::perNetworkNamespace()
{
    TEZ_REQUIRE_TEST_NETWORK();
    TestNetwork network;
    QVERIFY2(network.build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s },
                             { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, {}, u"lan0"_s } }),
             qPrintable(network.errorString()));
    const QString name = lockName(u"namespace"_s);
    ControllerLock here(name);
    QCOMPARE(here.tryLock(), Result::Taken);
    // Declared outside the scope and filled inside it, so the lock is taken in host a and still
    // held when the thread is back in its own namespace.
    std::optional<ControllerLock> inA;
    {
        const TestNetwork::Scope scope(network, u"a"_s);
        QVERIFY(scope.isActive());
        inA.emplace(name);
        QCOMPARE(inA->tryLock(), Result::Taken);
        ControllerLock secondInA(name);
        QCOMPARE(secondInA.tryLock(), Result::HeldElsewhere);
    }
    // The lock belongs to the namespace it was taken in, not to the thread that uses it.
    ControllerLock secondHere(name);
    QCOMPARE(secondHere.tryLock(), Result::HeldElsewhere);
    {
        const TestNetwork::Scope scope(network, u"b"_s);
        QVERIFY(scope.isActive());
        ControllerLock inB(name);
        // Succeeds although the name is held twice by now, because neither holder is in b.
        QCOMPARE(inB.tryLock(), Result::Taken);
    }
}

void tst_ControllerLock::freedWhenHolderKilled()
{
    TEZ_REQUIRE_TEST_NETWORK();
    TestNetwork network;
    QVERIFY2(network.build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s } }),
             qPrintable(network.errorString()));

    // Two controllers on one host: the first has the ports, the second says why it has not.
    Controller first(network, u"a"_s);
    // The second controller starts after this, or either of the two could get the ports.
    QTRY_VERIFY2_WITH_TIMEOUT(first.said(u"eth0: connected"_s), first.errorTail(), 20000);
    Controller second(network, u"a"_s);
    const QString waiting = u"eth0: not listening ("_s + kOtherController + u')';
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(waiting), second.errorTail(), 20000);
    QVERIFY(!second.said(u"eth0: connected"_s));
    QVERIFY2(second.errors().contains(kOtherController.toUtf8()), second.errorTail());

    // Killed, the first leaves no lock behind: the second takes over within about a second.
    QElapsedTimer takeover;
    takeover.start();
    // kill() waits for the process to end, so the 3 seconds below run from the holder's death.
    first.kill();
    QTRY_VERIFY2_WITH_TIMEOUT(second.said(u"eth0: connected"_s), second.errorTail(), 3000);
    qInfo() << "Second controller listening" << takeover.elapsed() << "ms after the first was killed";
    QVERIFY(second.isRunning());
}

QTEST_GUILESS_MAIN(tst_ControllerLock)
#include "tst_controllerlock.moc"
