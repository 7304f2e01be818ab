#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <memory>
#include <vector>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/udpnetworker.h>
#include <libtez/network/udpnetworkthread.h>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::TestNetwork;

class CommandSource : public Publisher<Command>
{
public:
    void send(qint32 action, const QString &name = {})
    {
        Message<Command::NetworkController> message;
        message.header.action = action;
        message.payload.interfaceName = name;
        publish(message);
    }
};

// The process-wide network thread: one object for every caller, started by command, and
// stopped at process exit within its deadline (a hang or a leak there fails this program).
class tst_UdpNetworkThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneInstanceForAllThreads();
    void startedByCommand();
    void networkerDeletedWhenFinished();

private:
    std::unique_ptr<TestNetwork> m_network;
};

void tst_UdpNetworkThread::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s },
                                { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, {}, u"lan0"_s } }),
             qPrintable(m_network->errorString()));
    // For good: the singleton's sockets and thread are made here and outlive this object.
    QVERIFY2(m_network->enter(u"a"_s), qPrintable(m_network->errorString()));
}

void tst_UdpNetworkThread::oneInstanceForAllThreads()
{
    UdpNetworkThread *first = UdpNetworkThread::instance();
    QVERIFY(first);
    QCOMPARE(first->thread(), QThread::currentThread());

    constexpr int kCallers = 8;
    std::vector<UdpNetworkThread *> seen(kCallers, nullptr);
    std::vector<std::unique_ptr<QThread>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back(QThread::create([&seen, i] { seen[i] = UdpNetworkThread::instance(); }));
        callers.back()->start();
    }
    for (auto &caller : callers)
        QVERIFY(caller->wait(5000));
    for (UdpNetworkThread *instance : seen)
        QCOMPARE(instance, first);
    QVERIFY(UdpNetworker::instance());
    QCOMPARE(UdpNetworker::instance()->thread(), static_cast<QThread *>(first));
}

void tst_UdpNetworkThread::startedByCommand()
{
    UdpNetworkThread *thread = UdpNetworkThread::instance();
    QSignalSpy status(thread, &NetworkThreadInterface::gotStatusPacket);
    CommandSource source;
    source.send(Action::Apply, u"eth0"_s);
    source.send(Action::Start);
    QTRY_VERIFY(thread->isRunning());

    // Resent until the thread's sockets are up; the first ones may find no listener.
    QByteArray bytes("TEZS1\0\0\0", 8);
    bytes.append(32, 's');
    const TestNetwork::Scope scope(*m_network, u"b"_s);
    QUdpSocket peer;
    QVERIFY(QTest::qWaitFor(
            [&] {
                peer.writeDatagram(bytes, QHostAddress(u"198.18.0.1"_s), 7002);
                return !status.isEmpty();
            },
            5000));
}

void tst_UdpNetworkThread::networkerDeletedWhenFinished()
{
    UdpNetworkThread *thread = UdpNetworkThread::instance();
    thread->quit();
    QVERIFY(thread->wait(5000));
    QCOMPARE(UdpNetworker::instance(), nullptr);
}

QTEST_GUILESS_MAIN(tst_UdpNetworkThread)
#include "tst_udpnetworkthread.moc"
