/*
 * Follows a TezInstance from construction through a start command to its stop, in a network
 * namespace made for the test. The thread enters that namespace before the instance exists,
 * because sockets and new threads belong to the namespace of the thread that makes them. The
 * command travels by publish(), and its effect is read from the network thread and the peer
 * controller.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <libtez/messaging/publisher.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/peers/peercontroller.h>
#include <libtez/tezinstance.h>
#include <libtez/video/ndibackend.h>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

class tst_TezInstance : public QObject
{
    Q_OBJECT

private slots:
    void startAndStop();
};

// One instance through its whole life, on a host of its own: built, started by command, stopped.
void tst_TezInstance::startAndStop()
{
    TEZ_REQUIRE_TEST_NETWORK();
    TestSupport::TestNetwork network;
    QVERIFY2(network.build({ { u"host"_s, u"eth0"_s, u"198.18.9.1/24"_s, u"02:00:00:00:09:01"_s } }),
             qPrintable(network.errorString()));
    QVERIFY(network.enter(u"host"_s));
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    // Declared after the network and the config directory, so the instance is destroyed before
    // either of them.
    QObject runner;
    auto *instance = new TezInstance(&runner, new NdiBackend); // both children of runner
    NetworkThreadInterface *networkThread = instance->network();
    QVERIFY(!networkThread->isRunning());
    QCOMPARE(instance->peerController()->state(), PeerController::Idle);

    class Commander : public Publisher<Command>
    {
    } commander;
    Message<Command::TezInstance> command;
    commander.publish(command);
    // A command whose action is still the default must start nothing; the same message with
    // Action::Start does.
    QVERIFY(!networkThread->isRunning());
    command.header.action = Action::Start;
    commander.publish(command);
    QTRY_VERIFY(networkThread->isRunning());
    QCOMPARE(instance->peerController()->state(), PeerController::Initialize);

    // aboutToStop comes from the event loop, after requestStop() has returned.
    QSignalSpy stopped(instance, &TezInstance::aboutToStop);
    instance->requestStop();
    // Checked without waiting: the thread has to be finished by the time requestStop() returns.
    QVERIFY(networkThread->isFinished());
    QCOMPARE(stopped.size(), 0);
    QTRY_COMPARE(stopped.size(), 1);
}

QTEST_GUILESS_MAIN(tst_TezInstance)
#include "tst_tezinstance.moc"
