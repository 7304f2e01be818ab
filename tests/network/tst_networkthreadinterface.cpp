#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkcontroller.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Records what reaches the transport, and in which thread. Read from the test thread.
class FakeController : public NetworkController
{
    Q_OBJECT

public:
    struct Call
    {
        QString what;
        QString argument;
        QThread *thread = nullptr;
    };

    void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) override
    {
        record(u"interface"_s, nif + u'@' + groupAddress.toString());
    }
    void onTransmitFixtureDatagram(QNetworkDatagram dgram) override
    {
        record(u"fixture"_s, QString::fromLatin1(dgram.data()));
    }
    void onTransmitGroupDatagram(QNetworkDatagram dgram) override
    {
        record(u"group"_s, QString::fromLatin1(dgram.data()));
    }

    // Hands datagrams over as the transport does after reading them.
    ReceiveQueue::PushResult deliver(QList<QNetworkDatagram> batch) { return handOver(batch); }
    // Reports a state as the transport does; in the network thread.
    void report(const NetworkState &state) { setState(state); }

    QList<Call> calls() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_calls;
    }

private:
    void record(const QString &what, const QString &argument)
    {
        const QMutexLocker locker(&m_mutex);
        m_calls.append({ what, argument, QThread::currentThread() });
    }

    mutable QMutex m_mutex;
    QList<Call> m_calls;
};

class StateSink : public QObject, public Subscriber<Event>
{
    Q_OBJECT

public:
    StateSink() { subscribe<Event::NetworkController>(this, &StateSink::onState); }
    void onState(const Message<Event::NetworkController> &message)
    {
        QCOMPARE(message.header.action, Action::Apply);
        names.append(message.payload.interfaceName);
    }
    QStringList names;
};

class NetworkStateSink : public QObject, public Subscriber<Event>
{
    Q_OBJECT

public:
    NetworkStateSink() { subscribe<Event::NetworkState>(this, &NetworkStateSink::onState); }
    void onState(const Message<Event::NetworkState> &message)
    {
        QCOMPARE(message.header.action, Action::Apply);
        const auto &payload = message.payload;
        NetworkState state;
        state.interfaceName = payload.interfaceName;
        state.exists = payload.exists;
        state.linkUp = payload.linkUp;
        state.address = payload.address;
        state.groupBound = payload.groupBound;
        state.statusBound = payload.statusBound;
        state.joined = payload.joined;
        state.problem = payload.problem;
        state.stateText = payload.stateText;
        states.append(state);
    }
    QList<NetworkState> states;
};

// A usable eth0, with what the transport holds of it.
NetworkState stateOf(bool groupBound, bool joined, const QString &problem)
{
    NetworkState state;
    state.interfaceName = u"eth0"_s;
    state.exists = true;
    state.linkUp = true;
    state.address = u"198.18.0.1"_s;
    state.groupBound = groupBound;
    state.statusBound = true;
    state.joined = joined;
    state.problem = problem;
    state.stateText = state.describe();
    return state;
}

class CommandSource : public Publisher<Command>
{
public:
    void send(qint32 action, const QString &name)
    {
        Message<Command::NetworkController> message;
        message.header.action = action;
        message.payload.interfaceName = name;
        message.payload.reserved = 77;
        publish(message);
    }
    void requestState() { publish(Message<Command::StateRequest>()); }
};

// A thread interface with a fake transport, stopped and joined however the test ends.
struct Rig
{
    Rig() : controller(new FakeController), thread(controller) { }
    ~Rig()
    {
        thread.quit();
        thread.wait();
        // A thread that never ran never deleted its controller.
        delete controller.data();
    }
    // Everything posted to the network thread so far has been handled (the thread's event loop
    // only runs once run() has made its connections).
    [[nodiscard]] bool sync()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(controller.data(), [done] { *done = true; },
                                  Qt::QueuedConnection);
        return QTest::qWaitFor([done] { return done->load(); }, 5000);
    }

    QPointer<FakeController> controller;
    NetworkThreadInterface thread;
};

QByteArray packetBytes(char letter, qsizetype payloadSize)
{
    QByteArray bytes("TEZ");
    bytes.append(letter).append('1').append(3, '\0').append(payloadSize, 'p');
    return bytes;
}

QNetworkDatagram datagramOf(char letter)
{
    static const QHash<char, qsizetype> sizes{ { 'S', 32 }, { 'P', 232 }, { 'H', 304 },
                                               { 'M', 12 },  { 'D', 38 },  { 'x', 40 } };
    return QNetworkDatagram(packetBytes(letter, sizes.value(letter)));
}

// The type letters of the packets a thread interface hands out, in the order it does.
struct DispatchLog
{
    explicit DispatchLog(NetworkThreadInterface &thread)
    {
        QObject::connect(&thread, &NetworkThreadInterface::gotStatusPacket, &context,
                         [this](const TezPacket &) { order.append('S'); });
        QObject::connect(&thread, &NetworkThreadInterface::gotPresencePacket, &context,
                         [this](const TezPacket &) { order.append('P'); });
        QObject::connect(&thread, &NetworkThreadInterface::gotHostPresencePacket, &context,
                         [this](const TezPacket &) { order.append('H'); });
        QObject::connect(&thread, &NetworkThreadInterface::gotMasterHealthPacket, &context,
                         [this](const TezPacket &) { order.append('M'); });
    }
    QObject context;
    QByteArray order;
};

} // namespace

class tst_NetworkThreadInterface : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setName_data();
    void setName();
    void command_data();
    void command();
    void nameSetBeforeStartReachesTransport();
    void threadPlacement();
    void dispatchByType();
    void peersFirst_data();
    void peersFirst();
    void peerOvertakesWaitingFixtures();
    void restartAfterFinish();
    void transportState();
};

void tst_NetworkThreadInterface::setName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<QStringList>("published");
    QTest::addColumn<QString>("finalName");

    const QStringList eth0{ u"eth0"_s };
    QTest::newRow("one name") << eth0 << eth0 << eth0 << u"eth0"_s;
    // Passed on again so that the transport retries, but the choice did not change.
    QTest::newRow("same name twice") << QStringList{ u"eth0"_s, u"eth0"_s }
                                     << QStringList{ u"eth0"_s, u"eth0"_s } << eth0 << u"eth0"_s;
    QTest::newRow("empty after a name")
            << QStringList{ u"eth0"_s, QString() } << eth0 << eth0 << u"eth0"_s;
    QTest::newRow("empty first") << QStringList{ QString() } << QStringList{} << QStringList{}
                                 << QString();
    const QStringList andBack{ u"eth0"_s, u"eth1"_s, u"eth0"_s };
    QTest::newRow("change and back") << andBack << andBack << andBack << u"eth0"_s;
    const QStringList unknown{ u"nosuch9"_s };
    QTest::newRow("unknown interface kept") << unknown << unknown << unknown << u"nosuch9"_s;
}

void tst_NetworkThreadInterface::setName()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, emitted);
    QFETCH(QStringList, published);
    QFETCH(QString, finalName);

    NetworkThreadInterface thread(nullptr);
    StateSink states;
    QSignalSpy changes(&thread, &NetworkThreadInterface::changeMulticastInterfaceName);
    for (const QString &name : std::as_const(names))
        thread.setMulticastInterfaceName(name);

    // A closing publication of our own marks the end of what the names published.
    thread.serializeState();
    QTRY_COMPARE(states.names, published + QStringList{ finalName });

    QCOMPARE(changes.size(), emitted.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
        QCOMPARE(changes.at(i).at(0).toString(), emitted.at(i));
        QCOMPARE(changes.at(i).at(1).value<QHostAddress>(), QHostAddress(u"239.84.69.90"_s));
    }
    QCOMPARE(thread.getMulticastInterfaceName(), finalName);
    QVERIFY(!thread.isRunning());
}

void tst_NetworkThreadInterface::command_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<bool>("starts");

    QTest::newRow("apply sets the name") << Action::Apply << u"eth3"_s << false;
    QTest::newRow("added is ignored") << Action::Added << QString() << false;
    QTest::newRow("removed is ignored") << Action::Removed << QString() << false;
    QTest::newRow("start starts, without a name") << Action::Start << QString() << true;
    QTest::newRow("unknown action") << 42 << QString() << false;
}

void tst_NetworkThreadInterface::command()
{
    QFETCH(int, action);
    QFETCH(QString, expectedName);
    QFETCH(bool, starts);

    Rig rig;
    StateSink states;
    QSignalSpy started(&rig.thread, &QThread::started);
    CommandSource source;
    source.send(action, u"eth3"_s);
    // A later command that surely arrives marks the end of the first one's delivery.
    source.send(Action::Apply, u"marker"_s);
    QTRY_COMPARE(rig.thread.getMulticastInterfaceName(), u"marker"_s);

    QStringList published{ u"marker"_s };
    if (!expectedName.isEmpty())
        published.prepend(expectedName);
    QTRY_COMPARE(states.names, published);
    if (starts) {
        QTRY_COMPARE(started.size(), 1);
        QVERIFY(rig.sync());
    } else {
        QCOMPARE(started.size(), 0);
        QVERIFY(!rig.thread.isRunning());
    }
}

void tst_NetworkThreadInterface::nameSetBeforeStartReachesTransport()
{
    Rig rig;
    StateSink states;
    CommandSource source;
    source.send(Action::Apply, u"eth0"_s);
    QTRY_COMPARE(states.names, QStringList{ u"eth0"_s });

    source.send(Action::Start, QString());
    QTRY_VERIFY(rig.thread.isRunning());
    QVERIFY(rig.sync());
    const QList<FakeController::Call> calls = rig.controller->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().what, u"interface"_s);
    QCOMPARE(calls.first().argument, u"eth0@239.84.69.90"_s);
    QCOMPARE(calls.first().thread, &rig.thread);
    // Published again once the transport has it.
    QTRY_COMPARE(states.names, (QStringList{ u"eth0"_s, u"eth0"_s }));
}

void tst_NetworkThreadInterface::threadPlacement()
{
    Rig rig;
    QCOMPARE(rig.controller->thread(), &rig.thread);
    QCOMPARE(rig.thread.thread(), QThread::currentThread());
    QVERIFY(rig.thread.objectName().startsWith(u"NetworkThread (0x"_s));
    rig.thread.start();
    QVERIFY(rig.sync());

    // Sends from several threads all reach the transport, in the network thread.
    constexpr int kSenders = 3;
    std::vector<std::unique_ptr<QThread>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back(QThread::create([&thread = rig.thread, i] {
            Q_EMIT thread.transmitFixtureDatagram(QNetworkDatagram("f"_ba + QByteArray::number(i)));
            Q_EMIT thread.transmitGroupDatagram(QNetworkDatagram("g"_ba + QByteArray::number(i)));
        }));
        senders.back()->start();
    }
    for (auto &sender : senders)
        QVERIFY(sender->wait(5000));
    QVERIFY(rig.sync());
    const QList<FakeController::Call> calls = rig.controller->calls();
    QCOMPARE(calls.size(), 2 * kSenders);
    for (const FakeController::Call &call : calls)
        QCOMPARE(call.thread, &rig.thread);

    // Received datagrams are framed and handed out in the thread that owns the thread object.
    QThread *signalThread = nullptr;
    connect(&rig.thread, &NetworkThreadInterface::gotStatusPacket, this,
            [&signalThread](const TezPacket &) { signalThread = QThread::currentThread(); });
    QMetaObject::invokeMethod(rig.controller.data(), [controller = rig.controller] {
        (void)controller->deliver({ QNetworkDatagram(packetBytes('S', 32)) });
    });
    QTRY_VERIFY(signalThread);
    QCOMPARE(signalThread, QThread::currentThread());
}

void tst_NetworkThreadInterface::dispatchByType()
{
    NetworkThreadInterface thread(nullptr);
    QSignalSpy status(&thread, &NetworkThreadInterface::gotStatusPacket);
    QSignalSpy presence(&thread, &NetworkThreadInterface::gotPresencePacket);
    QSignalSpy host(&thread, &NetworkThreadInterface::gotHostPresencePacket);
    QSignalSpy health(&thread, &NetworkThreadInterface::gotMasterHealthPacket);

    const QList<QByteArray> dropped{
        packetBytes('D', 5878 - 8), // data packets are for fixtures
        packetBytes('S', 31),
        packetBytes('s', 32),
        QByteArray("TEZ"),
        QByteArray(),
        packetBytes('M', 12).replace(7, 1, "\x01"),
    };
    for (const QByteArray &bytes : dropped)
        thread.onPacketReceived(QNetworkDatagram(bytes));
    QCOMPARE(status.size() + presence.size() + host.size() + health.size(), 0);

    thread.onPacketReceived(QNetworkDatagram(packetBytes('S', 32)));
    thread.onPacketReceived(QNetworkDatagram(packetBytes('P', 232)));
    thread.onPacketReceived(QNetworkDatagram(packetBytes('H', 304)));
    thread.onPacketReceived(QNetworkDatagram(packetBytes('M', 12)));
    thread.onPacketReceived(QNetworkDatagram(packetBytes('M', 13)));
    QCOMPARE(status.size(), 1);
    QCOMPARE(presence.size(), 1);
    QCOMPARE(host.size(), 1);
    QCOMPARE(health.size(), 2);
    QCOMPARE(status.first().first().value<TezPacket>().payload(), QByteArray(32, 'p'));
    QCOMPARE(health.last().first().value<TezPacket>().type(), TezPacket::PacketType::MasterHealth);
}

void tst_NetworkThreadInterface::peersFirst_data()
{
    QTest::addColumn<QByteArray>("arriving"); // one letter per datagram, in one batch
    QTest::addColumn<QByteArray>("dispatched");
    QTest::addColumn<qsizetype>("droppedFixture");

    QTest::newRow("peer packets overtake fixture packets") << "SPSMPHSM"_ba << "MHMSPSPS"_ba
                                                           << qsizetype(0);
    // Nothing that is not a fixture or peer packet takes room in the queue.
    QTest::newRow("data and garbage dropped on arrival") << "xDSxM"_ba << "MS"_ba << qsizetype(0);

    // A flood beyond the fixture lane's bound: the excess is dropped, every peer packet stays.
    const qsizetype limit = ReceiveQueue::kFixtureLimits.datagrams;
    QByteArray flood;
    for (qsizetype i = 0; i < limit + 500; ++i)
        flood.append(i % 1000 == 0 ? "MS" : "S");
    QTest::newRow("fixture flood") << flood
                                   << QByteArray(limit / 1000 + 1, 'M') + QByteArray(limit, 'S')
                                   << qsizetype(500);
}

void tst_NetworkThreadInterface::peersFirst()
{
    QFETCH(QByteArray, arriving);
    QFETCH(QByteArray, dispatched);
    QFETCH(qsizetype, droppedFixture);

    Rig rig;
    rig.thread.start();
    QVERIFY(rig.sync());
    DispatchLog log(rig.thread);
    QList<QNetworkDatagram> batch;
    for (const char letter : std::as_const(arriving))
        batch.append(datagramOf(letter));
    // Handed over in the network thread while this thread is busy here: all of it waits in the
    // queue before the first is dispatched.
    ReceiveQueue::PushResult result;
    QMetaObject::invokeMethod(rig.controller.data(),
                              [controller = rig.controller, batch, &result] {
                                  result = controller->deliver(batch);
                              });
    QVERIFY(rig.sync());
    QCOMPARE(result.droppedFixture, droppedFixture);
    QCOMPARE(result.droppedPeer, 0);
    QTRY_COMPARE(log.order.size(), dispatched.size());
    QCOMPARE(log.order, dispatched);
}

void tst_NetworkThreadInterface::peerOvertakesWaitingFixtures()
{
    Rig rig;
    rig.thread.start();
    QVERIFY(rig.sync());
    DispatchLog log(rig.thread);
    QList<QNetworkDatagram> flood(4000, datagramOf('S'));
    QMetaObject::invokeMethod(rig.controller.data(), [controller = rig.controller, flood] {
        (void)controller->deliver(flood);
    });

    // A health packet that arrives while the flood is being dispatched waits for the slice in
    // progress at most, not for the thousands of fixture packets ahead of it.
    constexpr qsizetype kArrival = 100;
    qsizetype healthAfter = -1;
    QObject context;
    connect(&rig.thread, &NetworkThreadInterface::gotStatusPacket, &context,
            [&rig, &log](const TezPacket &) {
                // From this thread, as the queue's consumer sees a push in the midst of a drain.
                if (log.order.size() == kArrival)
                    (void)rig.controller->deliver({ datagramOf('M') });
            });
    connect(&rig.thread, &NetworkThreadInterface::gotMasterHealthPacket, &context,
            [&log, &healthAfter](const TezPacket &) { healthAfter = log.order.size(); });
    QTRY_COMPARE(log.order.size(), 4001);
    QVERIFY(healthAfter > kArrival);
    // The health packet itself counts in healthAfter; a slice is 32 fixture packets.
    QCOMPARE_LE(healthAfter - kArrival, 33);
}

void tst_NetworkThreadInterface::restartAfterFinish()
{
    Rig rig;
    rig.thread.start();
    QVERIFY(rig.sync());
    rig.thread.quit();
    QVERIFY(rig.thread.wait(5000));
    // Deleted by deferred deletion when the thread finished.
    QTRY_VERIFY(rig.controller.isNull());

    // Started again, the thread has no transport and finishes at once.
    rig.thread.start();
    QVERIFY(rig.thread.wait(5000));
    Q_EMIT rig.thread.transmitGroupDatagram(QNetworkDatagram("x"_ba));
}

void tst_NetworkThreadInterface::transportState()
{
    Rig rig;
    NetworkStateSink sink;
    CommandSource source;
    QSignalSpy reachable(&rig.thread, &NetworkThreadInterface::segmentReachableChanged);
    QSignalSpy changes(&rig.thread, &NetworkThreadInterface::networkStateChanged);
    const NetworkState stopped = NetworkState::stopped(u"eth0"_s);
    QCOMPARE(stopped.stateText, u"eth0: not listening (the network thread is not running)"_s);

    // Before the thread runs: the chosen name, and nothing heard.
    rig.thread.setMulticastInterfaceName(u"eth0"_s);
    QTRY_COMPARE(sink.states, QList<NetworkState>{ stopped });
    rig.thread.start();
    QVERIFY(rig.sync());
    // What the transport had before the connection existed still arrives (the start also
    // publishes the name chosen before it).
    QTRY_COMPARE(rig.thread.networkState(), NetworkState::stopped({}));
    QTRY_COMPARE(sink.states.last(), NetworkState::stopped({}));
    const qsizetype base = sink.states.size();

    const auto report = [&rig](const NetworkState &state) {
        QMetaObject::invokeMethod(rig.controller.data(),
                                  [controller = rig.controller, state] { controller->report(state); });
    };
    const QString refused = u"bind() failed for group receive socket: taken"_s;
    const NetworkState deaf = stateOf(false, true, refused);
    QCOMPARE(deaf.stateText, u"eth0: not listening ("_s + refused + u')');
    const NetworkState heard = stateOf(true, true, {});
    QCOMPARE(heard.stateText, u"eth0: connected"_s);
    const NetworkState notJoined = stateOf(true, false, u"joinMulticastGroup() failed on eth0: x"_s);
    report(deaf);
    report(heard);
    report(heard);
    report(notJoined);
    QTRY_COMPARE(sink.states.size(), base + 3);
    QCOMPARE(sink.states.mid(base), (QList<NetworkState>{ deaf, heard, notJoined }));
    QCOMPARE(rig.thread.networkState(), notJoined);

    // Asked for, the state goes out again unchanged.
    source.requestState();
    QTRY_COMPARE(sink.states.size(), base + 4);
    QCOMPARE(sink.states.last(), notJoined);

    // The transport ends with its thread: nothing is heard any more.
    report(heard);
    QTRY_COMPARE(rig.thread.networkState(), heard);
    rig.thread.quit();
    QVERIFY(rig.thread.wait(5000));
    QTRY_COMPARE(rig.thread.networkState(), stopped);
    QCOMPARE(sink.states.last(), stopped);

    QCOMPARE(reachable.size(), 4);
    const QList<bool> expected{ true, false, true, false };
    for (qsizetype i = 0; i < reachable.size(); ++i)
        QCOMPARE(reachable.at(i).first().toBool(), expected.at(i));
    // One signal per change: the choice, the transport's first report, four reports, the end.
    QCOMPARE(changes.size(), 7);
}

QTEST_GUILESS_MAIN(tst_NetworkThreadInterface)
#include "tst_networkthreadinterface.moc"
