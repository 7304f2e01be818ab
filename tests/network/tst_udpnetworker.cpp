#include <QFile>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>
#include <memory>
#include <optional>
#include <set>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpnetworker.h>

#include <support/testnetwork.h>
#include <support/udpsink.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::TestNetwork;
using TestSupport::UdpSink;

namespace {

const QHostAddress kGroup(u"239.84.69.90"_s);
const QHostAddress kHostA0(u"198.18.0.1"_s); // a's eth0, on lan0 with b
const QHostAddress kHostA1(u"198.18.1.1"_s); // a's eth1, on lan1 with c
const QHostAddress kHostB(u"198.18.0.2"_s);
const QHostAddress kHostC(u"198.18.1.2"_s);

QByteArray packetBytes(char letter, qsizetype payloadSize, char fill = 'p')
{
    QByteArray bytes("TEZ");
    bytes.append(letter).append('1').append(3, '\0').append(payloadSize, fill);
    return bytes;
}

// How many memberships of the group each interface of the calling thread's namespace holds,
// as the system counts them: one per socket that joined there.
QHash<QString, int> groupUsers()
{
    QFile file(u"/proc/thread-self/net/igmp"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The kernel prints the group's address bytes as one native 32-bit number.
    const quint32 raw = qToBigEndian(kGroup.toIPv4Address());
    const QString group = QString::asprintf("%08X", raw);
    static const QRegularExpression deviceLine(u"^\\d+\\s+(\\S+)\\s*:"_s);
    static const QRegularExpression groupLine(u"^\\s+([0-9A-Fa-f]{8})\\s+(\\d+)"_s);
    QHash<QString, int> users;
    QString device;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromLatin1(line);
        if (const auto match = deviceLine.match(text); match.hasMatch())
            device = match.captured(1);
        else if (const auto entry = groupLine.match(text);
                 entry.hasMatch() && entry.captured(1) == group)
            users[device] += entry.captured(2).toInt();
    }
    return users;
}

// A UdpNetworker in a started network thread of its own, made in the calling thread's
// namespace; stopped and joined however the test ends.
struct Transport
{
    Transport() : networker(new UdpNetworker), thread(networker.data())
    {
        thread.start();
        // Signals emitted before run() has connected them would be lost.
        ready = sync();
    }
    ~Transport()
    {
        thread.quit();
        thread.wait();
    }
    // Everything handed to the network thread so far has been handled.
    [[nodiscard]] bool sync()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(networker.data(), [done] { *done = true; },
                                  Qt::QueuedConnection);
        return QTest::qWaitFor([done] { return done->load(); }, 5000);
    }

    QPointer<UdpNetworker> networker; // deleted when the thread finishes
    NetworkThreadInterface thread;
    bool ready = false;
};

class StateSink : public QObject, public Subscriber<Event>
{
    Q_OBJECT

public:
    StateSink() { subscribe<Event::NetworkController>(this, &StateSink::onState); }
    void onState(const Message<Event::NetworkController> &message)
    {
        names.append(message.payload.interfaceName);
    }
    QStringList names;
};

} // namespace

class tst_UdpNetworker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void beforeAnyInterface();
    void switchInterface_data();
    void switchInterface();
    void sameNameJoinsOnce();
    void nameFromCommandBeforeStart();
    void groupDatagramReaddressed();
    void nullFixtureDatagram();
    void groupPortTaken();
    void dataOnStatusPortIgnored();
    void interfaceAddress4_data();
    void interfaceAddress4();
    void concurrentTransmit();

private:
    // Sends bytes from inside a host to address:port; the socket is made there.
    [[nodiscard]] bool sendFrom(const QString &host, const QByteArray &bytes,
                                const QHostAddress &address, quint16 port);

    std::unique_ptr<TestNetwork> m_network;
};

void tst_UdpNetworker::init()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QTest::failOnWarning();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({
                     { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:a0"_s, u"lan0"_s },
                     { u"a"_s, u"eth1"_s, u"198.18.1.1/24"_s, u"02:00:00:00:00:a1"_s, u"lan1"_s },
                     { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, u"02:00:00:00:00:b0"_s, u"lan0"_s },
                     { u"c"_s, u"eth0"_s, u"198.18.1.2/24"_s, u"02:00:00:00:00:c0"_s, u"lan1"_s },
             }),
             qPrintable(m_network->errorString()));
    // The test thread, and every thread it starts from now on, is host a.
    QVERIFY2(m_network->enter(u"a"_s), qPrintable(m_network->errorString()));
}

void tst_UdpNetworker::cleanup()
{
    m_network.reset();
}

bool tst_UdpNetworker::sendFrom(const QString &host, const QByteArray &bytes,
                                const QHostAddress &address, quint16 port)
{
    const TestNetwork::Scope scope(*m_network, host);
    QUdpSocket socket;
    return scope.isActive() && socket.writeDatagram(bytes, address, port) == bytes.size();
}

void tst_UdpNetworker::beforeAnyInterface()
{
    std::optional<UdpSink> groupAtB;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        groupAtB.emplace(7000, u"eth0"_s, kGroup);
    }
    QVERIFY2(groupAtB->isValid(), qPrintable(groupAtB->errorString()));

    Transport transport;
    QVERIFY(transport.ready);
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);

    // Without a chosen interface group datagrams still leave, by the default route.
    Q_EMIT transport.thread.transmitGroupDatagram(QNetworkDatagram(packetBytes('M', 12)));
    QTRY_COMPARE(groupAtB->count(), 1);
    QCOMPARE(groupAtB->datagrams().first().data, packetBytes('M', 12));
    QCOMPARE(groupAtB->datagrams().first().sender, kHostA0);

    // And unicast status packets arrive.
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(groupUsers().value(u"eth0"_s), 0);
}

void tst_UdpNetworker::switchInterface_data()
{
    QTest::addColumn<QStringList>("interfaces");
    QTest::newRow("eth0") << QStringList{ u"eth0"_s };
    QTest::newRow("eth0, then eth1") << QStringList{ u"eth0"_s, u"eth1"_s };
    // Back to the interface of the default route: the membership on eth1 must go too.
    QTest::newRow("eth1, then eth0") << QStringList{ u"eth1"_s, u"eth0"_s };
    QTest::newRow("eth0, eth1, eth0") << QStringList{ u"eth0"_s, u"eth1"_s, u"eth0"_s };
    QTest::newRow("eth0, then none such") << QStringList{ u"eth0"_s, u"nosuch0"_s };
}

void tst_UdpNetworker::switchInterface()
{
    QFETCH(QStringList, interfaces);

    // A group listener on each side: b behind eth0, c behind eth1.
    std::optional<UdpSink> atB;
    std::optional<UdpSink> atC;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        atB.emplace(7000, u"eth0"_s, kGroup);
    }
    {
        const TestNetwork::Scope scope(*m_network, u"c"_s);
        atC.emplace(7000, u"eth0"_s, kGroup);
    }
    QVERIFY(atB->isValid() && atC->isValid());

    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy health(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket);
    for (const QString &name : std::as_const(interfaces))
        transport.thread.setMulticastInterfaceName(name);
    QVERIFY(transport.sync());

    const QString chosen = interfaces.last();
    const bool known = chosen.startsWith(u"eth"_s);
    // All three sockets hold the membership on the chosen interface, and none elsewhere.
    QHash<QString, int> expected;
    if (known)
        expected.insert(chosen, 3);
    QHash<QString, int> users = groupUsers();
    users.removeIf([](const auto &entry) { return entry.value() == 0; });
    QCOMPARE(users, expected);
    if (!known)
        return;

    // Group datagrams leave on the chosen interface...
    UdpSink &receiver = chosen == u"eth0"_s ? *atB : *atC;
    Q_EMIT transport.thread.transmitGroupDatagram(QNetworkDatagram(packetBytes('H', 304)));
    QTRY_COMPARE(receiver.count(), 1);
    QCOMPARE(receiver.datagrams().first().sender, chosen == u"eth0"_s ? kHostA0 : kHostA1);

    // ...and arrive through it.
    const QString peer = chosen == u"eth0"_s ? u"b"_s : u"c"_s;
    QVERIFY(sendFrom(peer, packetBytes('M', 12), kGroup, 7000));
    QTRY_COMPARE(health.size(), 1);
}

void tst_UdpNetworker::sameNameJoinsOnce()
{
    Transport transport;
    QVERIFY(transport.ready);
    StateSink states;
    QSignalSpy changes(&transport.thread, &NetworkThreadInterface::changeMulticastInterfaceName);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    // The transport, too, ignores a repeated name that reaches it.
    Q_EMIT transport.thread.changeMulticastInterfaceName(u"eth0"_s, kGroup);
    transport.thread.setMulticastInterfaceName(QString());
    QVERIFY(transport.sync());

    QCOMPARE(groupUsers().value(u"eth0"_s), 3);
    QCOMPARE(changes.size(), 2); // one by the thread object, one by the test
    QCOMPARE(transport.thread.getMulticastInterfaceName(), u"eth0"_s);
    transport.thread.serializeState();
    QTRY_COMPARE(states.names, (QStringList{ u"eth0"_s, u"eth0"_s }));
}

void tst_UdpNetworker::nameFromCommandBeforeStart()
{
    // Chosen before the thread runs: no connection carries it yet, the start must.
    auto *networker = new UdpNetworker; // deleted when the thread finishes
    NetworkThreadInterface thread(networker);
    thread.setMulticastInterfaceName(u"eth1"_s);
    QCOMPARE(groupUsers().value(u"eth1"_s), 0);
    thread.start();
    QTRY_COMPARE(groupUsers().value(u"eth1"_s), 3);
    thread.quit();
    QVERIFY(thread.wait(5000));
}

void tst_UdpNetworker::groupDatagramReaddressed()
{
    std::optional<UdpSink> atB;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        atB.emplace(7000, u"eth0"_s, kGroup);
    }
    Transport transport;
    QVERIFY(transport.ready);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QNetworkDatagram datagram(packetBytes('M', 12), QHostAddress(u"198.19.255.5"_s), 1234);
    Q_EMIT transport.thread.transmitGroupDatagram(datagram);
    QTRY_COMPARE(atB->count(), 1);
    QCOMPARE(atB->datagrams().first().destination, kGroup);
    QCOMPARE(atB->datagrams().first().data, datagram.data());
}

void tst_UdpNetworker::nullFixtureDatagram()
{
    std::optional<UdpSink> fixture;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        fixture.emplace(7001);
    }
    Transport transport;
    QVERIFY(transport.ready);
    QVERIFY(transport.ready);

    QTest::ignoreMessage(QtWarningMsg,
                         "UdpNetworkController::transmitFixtureDatagram(): Invalid datagram");
    // The write is attempted all the same, and fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^writeDatagram error! "_s));
    Q_EMIT transport.thread.transmitFixtureDatagram(QNetworkDatagram());
    QVERIFY(transport.sync());

    // The socket still writes.
    TezPacket request(TezPacket::PacketType::Data);
    request.append(QByteArray(38, 'd'));
    Q_EMIT transport.thread.transmitFixtureDatagram(request.toDatagram(kHostB, 7001));
    QTRY_COMPARE(fixture->count(), 1);
    QCOMPARE(fixture->datagrams().first().data, request.toBytes());
}

void tst_UdpNetworker::groupPortTaken()
{
    std::optional<UdpSink> fixture;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        fixture.emplace(7001);
    }
    QUdpSocket other;
    QVERIFY(other.bind(QHostAddress::AnyIPv4, 7000, QAbstractSocket::DontShareAddress));

    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"^bind\\(\\) failed for group receive socket: "_s));
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(transport.sync());
    // The two other sockets joined; the unbound one could not.
    QCOMPARE(groupUsers().value(u"eth0"_s), 2);

    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);
    Q_EMIT transport.thread.transmitFixtureDatagram(QNetworkDatagram("x"_ba, kHostB, 7001));
    QTRY_COMPARE(fixture->count(), 1);
}

void tst_UdpNetworker::dataOnStatusPortIgnored()
{
    Transport transport;
    QVERIFY(transport.ready);
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);
    QSignalSpy presence(&transport.thread, &NetworkThreadInterface::gotPresencePacket);
    QSignalSpy host(&transport.thread, &NetworkThreadInterface::gotHostPresencePacket);
    QSignalSpy health(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket);

    QVERIFY(sendFrom(u"b"_s, packetBytes('D', 38), kHostA0, 7002));
    QVERIFY(sendFrom(u"b"_s, "TEZ"_ba, kHostA0, 7002));
    QVERIFY(sendFrom(u"b"_s, QByteArray(), kHostA0, 7002));
    // Same socket, same order: once the status packet is in, the others were handled.
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32, 's'), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);
    QCOMPARE(status.first().first().value<TezPacket>().payload(), QByteArray(32, 's'));
    QCOMPARE(presence.size() + host.size() + health.size(), 0);
}

void tst_UdpNetworker::interfaceAddress4_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QHostAddress>("expected");
    QTest::newRow("IPv6 added before IPv4") << u"v6first"_s << QHostAddress(u"198.18.9.1"_s);
    QTest::newRow("IPv6 only") << u"v6only"_s << QHostAddress(u"0.0.0.0"_s);
    QTest::newRow("no such interface") << u"nosuch1"_s << QHostAddress(u"0.0.0.0"_s);
    QTest::newRow("veth") << u"eth1"_s << kHostA1;
}

void tst_UdpNetworker::interfaceAddress4()
{
    QFETCH(QString, name);
    QFETCH(QHostAddress, expected);

    // Two more interfaces of a without IPv4, then addresses: IPv6 first.
    QVERIFY2(m_network->build({ { u"a"_s, u"v6first"_s, {}, {}, u"lan2"_s },
                                { u"a"_s, u"v6only"_s, {}, {}, u"lan2"_s } }),
             qPrintable(m_network->errorString()));
    for (const QString &command : {
                 u"-6 addr add 2001:db8::5/64 dev v6first nodad"_s,
                 u"addr add 198.18.9.1/24 dev v6first"_s,
                 u"-6 addr add 2001:db8::6/64 dev v6only nodad"_s,
         }) {
        QVERIFY2(m_network->ip(u"a"_s, command.split(u' ')), qPrintable(m_network->errorString()));
    }
    NetworkThreadInterface thread(nullptr);
    QCOMPARE(thread.getMulticastInterfaceAddress4(), QHostAddress(u"0.0.0.0"_s));
    thread.setMulticastInterfaceName(name);
    QCOMPARE(thread.getMulticastInterfaceAddress4(), expected);
}

void tst_UdpNetworker::concurrentTransmit()
{
    std::optional<UdpSink> fixture;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        fixture.emplace(7001);
    }
    Transport transport;
    QVERIFY(transport.ready);
    QVERIFY(transport.ready);

    // Each datagram says who sent it and is filled with a byte that depends on both.
    constexpr int kSenders = 4;
    constexpr int kPerSender = 200;
    constexpr int kSize = 1400;
    auto datagramOf = [](int sender, int sequence) {
        QByteArray bytes = QByteArray::number(sender) + ':' + QByteArray::number(sequence) + ':';
        bytes.append(kSize - bytes.size(), char('A' + (sender * 7 + sequence) % 26));
        return bytes;
    };
    std::vector<std::unique_ptr<QThread>> senders;
    std::atomic<int> ready{ 0 };
    for (int sender = 0; sender < kSenders; ++sender) {
        senders.emplace_back(QThread::create([&thread = transport.thread, &ready, sender,
                                              datagramOf] {
            // Start together, so the emissions interleave.
            ++ready;
            while (ready.load() < kSenders) { }
            for (int sequence = 0; sequence < kPerSender; ++sequence)
                Q_EMIT thread.transmitFixtureDatagram(
                        QNetworkDatagram(datagramOf(sender, sequence), kHostB, 7001));
        }));
        senders.back()->start();
    }
    for (auto &sender : senders)
        QVERIFY(sender->wait(10000));
    QTRY_COMPARE(fixture->count(), kSenders * kPerSender);

    std::set<QByteArray> seen;
    for (const UdpSink::Datagram &datagram : fixture->datagrams()) {
        const QList<QByteArray> parts = datagram.data.split(':');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(datagram.data, datagramOf(parts[0].toInt(), parts[1].toInt()));
        QVERIFY(seen.insert(parts[0] + ':' + parts[1]).second);
    }
    QCOMPARE(seen.size(), size_t(kSenders * kPerSender));
}

QTEST_GUILESS_MAIN(tst_UdpNetworker)
#include "tst_udpnetworker.moc"
