#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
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

// The network thread with its transport: started by command, and its transport gone with it, so
// that the ports and the host's controller lock are free for the next one, whether the thread ran
// or not (a hang or a leak there fails this program).
class tst_UdpNetworkThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startedByCommand();
    void transportGoesWithThread_data();
    void transportGoesWithThread();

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
    // For good: the transports are made in the namespace of the thread that makes them.
    QVERIFY2(m_network->enter(u"a"_s), qPrintable(m_network->errorString()));
}

void tst_UdpNetworkThread::startedByCommand()
{
    UdpNetworkThread thread;
    QSignalSpy status(&thread, &NetworkThreadInterface::gotStatusPacket);
    CommandSource source;
    source.send(Action::Apply, u"eth0"_s);
    source.send(Action::Start);
    QTRY_VERIFY(thread.isRunning());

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

void tst_UdpNetworkThread::transportGoesWithThread_data()
{
    QTest::addColumn<bool>("ran");
    QTest::newRow("thread ran and finished") << true;
    QTest::newRow("thread never ran") << false;
}

void tst_UdpNetworkThread::transportGoesWithThread()
{
    QFETCH(bool, ran);
    {
        UdpNetworkThread first;
        if (ran) {
            first.start();
            QTRY_VERIFY(first.isRunning());
            first.quit();
            QVERIFY(first.wait(5000));
        }
    }
    // A transport left behind would still hold the lock: this one would never bind.
    UdpNetworkThread second;
    second.setMulticastInterfaceName(u"eth0"_s);
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(second.networkState().isReachable(), 10000);
}

QTEST_GUILESS_MAIN(tst_UdpNetworkThread)
#include "tst_udpnetworkthread.moc"
