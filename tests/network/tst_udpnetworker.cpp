#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <unistd.h>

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

// Takes the transport's warnings and infos while it lives, so that a test can count them; every
// other message goes on to the test's own handler. Messages come from the network thread.
class LogCapture
{
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines(const QString &start) const
    {
        const QMutexLocker locker(&m_mutex);
        QStringList found;
        for (const QString &line : m_lines) {
            if (line.startsWith(start))
                found.append(line);
        }
        return found;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = s_current;
        if (self && type != QtDebugMsg && qstrcmp(context.category, "libtez.network.udp") == 0) {
            const QMutexLocker locker(&self->m_mutex);
            self->m_lines.append(message);
            return;
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    static inline std::atomic<LogCapture *> s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

// How many failed writes the "writeDatagram error!" lines stand for: one each, and the count
// that a closing line of an interval names.
qsizetype failedWritesIn(const QStringList &lines)
{
    static const QRegularExpression count(u"\\((\\d+) times in the last 1000 ms\\)$"_s);
    qsizetype total = 0;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = count.match(line);
        total += match.hasMatch() ? match.captured(1).toLongLong() : 1;
    }
    return total;
}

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

// The network states the bus carries, and whether any said "connected" without being so.
class NetworkStateSink : public QObject, public Subscriber<Event>
{
    Q_OBJECT

public:
    NetworkStateSink() { subscribe<Event::NetworkState>(this, &NetworkStateSink::onState); }
    void onState(const Message<Event::NetworkState> &message)
    {
        const auto &state = message.payload;
        if (state.stateText.endsWith(u": connected"_s)
            && !(state.joined && state.groupBound && state.statusBound && state.problem.isEmpty()))
            falseConnected.append(state.stateText);
        if (texts.isEmpty() || texts.last() != state.stateText)
            texts.append(state.stateText);
        last = state;
    }
    QStringList texts; // without repeats in a row
    QStringList falseConnected;
    MessagePayload<Event::NetworkState> last;
};

// Copies of a transport's descriptors of the Tez ports, as a child process of the controller
// holds them between its fork and its exec: the sockets stay bound while the copies live.
class SocketCopies
{
public:
    explicit SocketCopies(UdpNetworker *networker)
    {
        // Taken in the network thread, where the sockets live.
        auto copies = std::make_shared<QList<int>>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(networker, [networker, copies, done] {
            const auto sockets = networker->findChildren<QUdpSocket *>(Qt::FindDirectChildrenOnly);
            for (QUdpSocket *socket : sockets) {
                if (socket->localPort() == 7000 || socket->localPort() == 7002)
                    copies->append(::dup(int(socket->socketDescriptor())));
            }
            *done = true;
        });
        if (QTest::qWaitFor([done] { return done->load(); }, 5000))
            m_descriptors = *copies;
    }
    ~SocketCopies()
    {
        for (int descriptor : std::as_const(m_descriptors))
            ::close(descriptor);
    }
    SocketCopies(const SocketCopies &) = delete;
    SocketCopies &operator=(const SocketCopies &) = delete;

    [[nodiscard]] qsizetype count() const
    {
        return std::count_if(m_descriptors.cbegin(), m_descriptors.cend(),
                             [](int descriptor) { return descriptor >= 0; });
    }

private:
    QList<int> m_descriptors;
};

// The receive buffer of the transport's status socket as the system reports it; 0 if unknown.
int statusReceiveBuffer(UdpNetworker *networker)
{
    auto size = std::make_shared<std::atomic<int>>(-1);
    QMetaObject::invokeMethod(networker, [networker, size] {
        int found = 0;
        const auto sockets = networker->findChildren<QUdpSocket *>(Qt::FindDirectChildrenOnly);
        for (QUdpSocket *socket : sockets) {
            if (socket->localPort() == UdpNetworker::kStatusPort)
                found = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
        }
        *size = found;
    });
    return QTest::qWaitFor([size] { return size->load() >= 0; }, 5000) ? size->load() : 0;
}

// What the system dropped at the status port's socket for want of room, as the calling thread's
// namespace counts it; -1 if unknown.
qint64 statusSocketDrops()
{
    QFile table(u"/proc/thread-self/net/udp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray port = ':' + QByteArray::number(UdpNetworker::kStatusPort, 16).toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields.at(1).endsWith(port))
            return fields.last().toLongLong();
    }
    return -1;
}

const QString kOtherController =
        u"Another controller on this host already uses the Tez ports 7000 and 7002"_s;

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
    void rebindBesideOldSockets_data();
    void rebindBesideOldSockets();
    void secondControllerWaits();
    void statusReceiveBufferEnlarged();
    void dataOnStatusPortIgnored();
    void interfaceAddress4_data();
    void interfaceAddress4();
    void concurrentTransmit();
    void addressArrivesLater();
    void interfaceRecreated();
    void linkFlap();
    void silentDestinationsDoNotBlock();
    void answersFitTheStatusBuffer();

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
    const QString chosen = interfaces.last();
    const bool known = chosen.startsWith(u"eth"_s);
    if (!known)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(chosen + u": link down"_s));
    for (const QString &name : std::as_const(interfaces))
        transport.thread.setMulticastInterfaceName(name);
    QVERIFY(transport.sync());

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
    // Both choices reach the transport (a repeat retries what failed); the test's one too.
    QCOMPARE(changes.size(), 3);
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
    // Another program holds the port and shares it with nobody.
    auto other = std::make_unique<QUdpSocket>();
    QVERIFY(other->bind(QHostAddress::AnyIPv4, 7000, QAbstractSocket::DontShareAddress));

    // Made first, so that it outlives the transport and its last words.
    const LogCapture log;
    NetworkStateSink states;
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);
    // Choosing the interface binds the sockets anew: the port is still taken.
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(transport.sync());
    // The two other sockets joined; the unbound one could not.
    QCOMPARE(groupUsers().value(u"eth0"_s), 2);
    const QString bindFailed = u"bind() failed for group receive socket: "_s;
    // On a loaded machine the state may pass through more steps; the one it settles in counts.
    const QString notListening = u"eth0: not listening ("_s + bindFailed;
    QTRY_VERIFY2(!states.texts.isEmpty() && states.texts.last().startsWith(notListening),
                 qPrintable(states.texts.value(states.texts.size() - 1)));
    QVERIFY(!states.last.groupBound);
    QVERIFY(states.last.statusBound);
    QVERIFY(!states.last.joined);

    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);
    Q_EMIT transport.thread.transmitFixtureDatagram(QNetworkDatagram("x"_ba, kHostB, 7001));
    QTRY_COMPARE(fixture->count(), 1);

    // Tried again every second, and said once: at the start and when the interface was chosen.
    QTest::qWait(2200);
    QCOMPARE(log.lines(bindFailed).size(), 2);
    QCOMPARE(log.lines(u"eth0: not listening"_s).size(), 1);

    // Once the port is free, the next try takes it.
    other.reset();
    QTRY_COMPARE_WITH_TIMEOUT(groupUsers().value(u"eth0"_s), 3, 2500);
    QTRY_COMPARE(states.last.stateText, u"eth0: connected"_s);
    QCOMPARE(log.lines(u"eth0: "_s).last(), u"eth0: connected"_s);
    QSignalSpy health(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket);
    QVERIFY(sendFrom(u"b"_s, packetBytes('M', 12), kGroup, 7000));
    QTRY_COMPARE(health.size(), 1);
    QCOMPARE(states.falseConnected, QStringList());
}

void tst_UdpNetworker::rebindBesideOldSockets_data()
{
    QTest::addColumn<bool>("recreate");
    QTest::newRow("another interface chosen") << false;
    QTest::newRow("interface unplugged and plugged in") << true;
}

void tst_UdpNetworker::rebindBesideOldSockets()
{
    QFETCH(bool, recreate);

    const LogCapture log;
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(transport.sync());
    QCOMPARE(groupUsers().value(u"eth0"_s), 3);

    // While copies of the sockets live on, as in a child of this process about to exec, the
    // transport binds its sockets anew.
    auto copies = std::make_unique<SocketCopies>(transport.networker.data());
    QCOMPARE(copies->count(), 2);
    QString chosen = u"eth1"_s;
    if (recreate) {
        chosen = u"eth0"_s;
        QVERIFY2(m_network->ip(u"a"_s, { u"link"_s, u"del"_s, u"eth0"_s }),
                 qPrintable(m_network->errorString()));
        QTRY_COMPARE(log.lines(u"eth0: "_s).last(), u"eth0: link down"_s);
        QVERIFY2(m_network->build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s,
                                      u"02:00:00:00:00:a0"_s, u"lan0"_s } }),
                 qPrintable(m_network->errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(log.lines(u"eth0: "_s).last(), u"eth0: connected"_s, 3000);
    } else {
        transport.thread.setMulticastInterfaceName(chosen);
        QVERIFY(transport.sync());
    }
    // At once, not after a retry.
    QCOMPARE(log.lines(u"bind() failed"_s), QStringList());
    QCOMPARE(log.lines(chosen + u": "_s).last(), chosen + u": connected"_s);
    QCOMPARE(groupUsers().value(chosen), 3);

    // The copies go, as at the child's exec: the transport's own sockets hear the segment.
    copies.reset();
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);
}

void tst_UdpNetworker::secondControllerWaits()
{
    const LogCapture log;
    NetworkStateSink states;
    auto first = std::make_unique<Transport>();
    QVERIFY(first->ready);
    first->thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(first->sync());
    QSignalSpy heardByFirst(&first->thread, &NetworkThreadInterface::gotStatusPacket);

    // A second controller in the same namespace (another process, or another transport in
    // this one) stays off the ports and says why.
    Transport second;
    QVERIFY(second.ready);
    QSignalSpy reachable(&second.thread, &NetworkThreadInterface::segmentReachableChanged);
    QSignalSpy heardBySecond(&second.thread, &NetworkThreadInterface::gotStatusPacket);
    second.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(second.sync());
    QTRY_COMPARE(second.thread.networkState().stateText,
                 u"eth0: not listening ("_s + kOtherController + u')');
    const NetworkState waiting = second.thread.networkState();
    QCOMPARE(waiting.problem, kOtherController);
    QVERIFY(!waiting.groupBound);
    QVERIFY(!waiting.statusBound);
    QVERIFY(!waiting.joined);
    QVERIFY(waiting.exists && waiting.linkUp);
    QCOMPARE(waiting.address, kHostA0.toString());

    // The fixtures' answers reach the first alone.
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(heardByFirst.size(), 1);
    QTest::qWait(2200);
    QCOMPARE(heardBySecond.size(), 0);
    QCOMPARE(reachable.size(), 0);
    // Said once, however often the lock was tried.
    QCOMPARE(log.lines(kOtherController).size(), 1);

    // The first goes: within about a second the second holds the ports.
    QElapsedTimer takeover;
    takeover.start();
    first.reset();
    QTRY_COMPARE_WITH_TIMEOUT(second.thread.networkState().stateText, u"eth0: connected"_s, 3000);
    qInfo() << "Second controller listening" << takeover.elapsed() << "ms after the first went";
    QCOMPARE(reachable.size(), 1);
    QCOMPARE(reachable.first().first().toBool(), true);
    QCOMPARE(groupUsers().value(u"eth0"_s), 3);
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(heardBySecond.size(), 1);
    QCOMPARE(states.falseConnected, QStringList());
}

void tst_UdpNetworker::statusReceiveBufferEnlarged()
{
    const LogCapture log;
    Transport transport;
    QVERIFY(transport.ready);
    // Bound anew for the interface: the new socket asks again.
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(transport.sync());
    const int size = statusReceiveBuffer(transport.networker.data());
    // What the system default gives: a few hundred answers.
    QUdpSocket plain;
    QVERIFY(plain.bind(QHostAddress::AnyIPv4, 0));
    const int byDefault = plain.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    qInfo() << "Status socket receive buffer" << size << "bytes, by default" << byDefault;
    if (size >= UdpNetworker::kStatusReceiveBufferBytes)
        return;
    // The system caps it: the transport says what it got, once.
    const QStringList granted = log.lines(u"Status receive socket: the system granted"_s);
    QCOMPARE(granted.size(), 1);
    QVERIFY2(granted.first().contains(u" %1 bytes"_s.arg(size)), qPrintable(granted.first()));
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

void tst_UdpNetworker::addressArrivesLater()
{
    // eth2 of a is up on lan2 with d, but has no address yet (no DHCP answer so far).
    QVERIFY2(m_network->build({ { u"a"_s, u"eth2"_s, {}, {}, u"lan2"_s },
                                { u"d"_s, u"eth0"_s, u"198.18.2.2/24"_s, {}, u"lan2"_s } }),
             qPrintable(m_network->errorString()));
    std::optional<UdpSink> atD;
    {
        const TestNetwork::Scope scope(*m_network, u"d"_s);
        atD.emplace(7000, u"eth0"_s, kGroup);
    }
    NetworkStateSink states;
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy health(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket);
    QSignalSpy reachable(&transport.thread, &NetworkThreadInterface::segmentReachableChanged);
    QTest::ignoreMessage(QtWarningMsg, "eth2: no IPv4 address, waiting");
    transport.thread.setMulticastInterfaceName(u"eth2"_s);
    QVERIFY(transport.sync());
    QCOMPARE(groupUsers().value(u"eth2"_s), 0);
    QTRY_COMPARE(states.last.stateText, u"eth2: no IPv4 address, waiting"_s);
    QVERIFY(states.last.exists && states.last.linkUp);
    QVERIFY(states.last.groupBound && states.last.statusBound);
    QVERIFY(!states.last.joined);
    QCOMPARE(states.last.address, QString());

    QTest::ignoreMessage(QtInfoMsg, "eth2: connected");
    QVERIFY2(m_network->ip(u"a"_s, u"addr add 198.18.2.1/24 dev eth2"_s.split(u' ')),
             qPrintable(m_network->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(groupUsers().value(u"eth2"_s), 3, 4000);
    QTRY_COMPARE(states.last.stateText, u"eth2: connected"_s);
    QVERIFY(states.last.joined);
    QCOMPARE(states.last.address, u"198.18.2.1"_s);
    // Waiting, then connected, and nothing between (what came before the choice varies).
    QCOMPARE(states.texts.mid(states.texts.size() - 2),
             (QStringList{ u"eth2: no IPv4 address, waiting"_s, u"eth2: connected"_s }));
    QCOMPARE(states.falseConnected, QStringList());
    QCOMPARE(reachable.size(), 1);
    QCOMPARE(reachable.first().first().toBool(), true);

    // Heard on d, and heard from d, through eth2 (d hears its own group datagrams too, so
    // a's goes first).
    Q_EMIT transport.thread.transmitGroupDatagram(QNetworkDatagram(packetBytes('H', 304)));
    QTRY_COMPARE(atD->count(), 1);
    QCOMPARE(atD->datagrams().first().sender, QHostAddress(u"198.18.2.1"_s));
    QVERIFY(sendFrom(u"d"_s, packetBytes('M', 12), kGroup, 7000));
    QTRY_COMPARE(health.size(), 1);
}

void tst_UdpNetworker::interfaceRecreated()
{
    std::optional<UdpSink> atC;
    {
        const TestNetwork::Scope scope(*m_network, u"c"_s);
        atC.emplace(7000, u"eth0"_s, kGroup);
    }
    // Made first, so that it outlives the transport and its last words. A re-created veth may
    // report itself running before its other end is plugged in, so the link can seem to go down
    // and up more than once while it is made: the log is read, not held to one line per step.
    const LogCapture log;
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy health(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket);
    transport.thread.setMulticastInterfaceName(u"eth1"_s);
    QVERIFY(transport.sync());
    QCOMPARE(groupUsers().value(u"eth1"_s), 3);

    // The adapter is unplugged, and plugged in again: the same name, MAC and address, a new
    // interface index.
    const int oldIndex = QNetworkInterface::interfaceIndexFromName(u"eth1"_s);
    QVERIFY2(m_network->ip(u"a"_s, { u"link"_s, u"del"_s, u"eth1"_s }),
             qPrintable(m_network->errorString()));
    QTRY_VERIFY(!QNetworkInterface::interfaceFromName(u"eth1"_s).isValid());
    QTRY_VERIFY(!log.lines(u"eth1: link down"_s).isEmpty());
    QVERIFY2(m_network->build({ { u"a"_s, u"eth1"_s, u"198.18.1.1/24"_s, u"02:00:00:00:00:a1"_s,
                                  u"lan1"_s } }),
             qPrintable(m_network->errorString()));
    QVERIFY(QNetworkInterface::interfaceIndexFromName(u"eth1"_s) != oldIndex);

    QTRY_COMPARE_WITH_TIMEOUT(groupUsers().value(u"eth1"_s), 3, 3000);
    QTRY_COMPARE(log.lines(u"eth1: "_s).constLast(), u"eth1: connected"_s);
    // Group traffic is periodic: one announcement lost to a last flap is followed by the next.
    QTRY_VERIFY([&] {
        Q_EMIT transport.thread.transmitGroupDatagram(QNetworkDatagram(packetBytes('H', 304)));
        return atC->count() > 0;
    }());
    QCOMPARE(atC->datagrams().first().sender, kHostA1);
    QVERIFY(sendFrom(u"c"_s, packetBytes('M', 12), kGroup, 7000));
    QTRY_COMPARE(health.size(), 1);
}

void tst_UdpNetworker::linkFlap()
{
    std::optional<UdpSink> fixture;
    std::optional<UdpSink> groupAtB;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        fixture.emplace(7001);
        groupAtB.emplace(7000, u"eth0"_s, kGroup);
    }
    // Made first, so that it outlives the transport and its last words.
    const LogCapture log;
    Transport transport;
    QVERIFY(transport.ready);
    transport.thread.setMulticastInterfaceName(u"eth0"_s);
    QVERIFY(transport.sync());
    QCOMPARE(groupUsers().value(u"eth0"_s), 3);

    QVERIFY2(m_network->ip(u"a"_s, { u"link"_s, u"set"_s, u"eth0"_s, u"down"_s }),
             qPrintable(m_network->errorString()));
    QTRY_COMPARE(log.lines(u"eth0: "_s),
                 (QStringList{ u"eth0: connected"_s, u"eth0: link down"_s }));

    // While the link is down every write to the fixture fails (eth0 carried the only route to
    // it): for more than two seconds, a few hundred of them.
    QElapsedTimer down;
    down.start();
    qsizetype writes = 0;
    const QNetworkDatagram request(packetBytes('D', 38), kHostB, 7001);
    while (down.elapsed() < 2500) {
        Q_EMIT transport.thread.transmitFixtureDatagram(request);
        ++writes;
        QTest::qWait(5);
    }
    QVERIFY(transport.sync());
    const qint64 failingFor = down.elapsed();
    // Each failure is accounted for, by the closing line of the last interval at the latest.
    QTRY_COMPARE(failedWritesIn(log.lines(u"writeDatagram error!"_s)), writes);
    const QStringList warnings = log.lines(u"writeDatagram error!"_s);
    // At most one a second, and one more that closes the last interval.
    QCOMPARE_LE(warnings.size(), failingFor / 1000 + 2);
    QCOMPARE_GE(warnings.size(), 2);

    QVERIFY2(m_network->ip(u"a"_s, { u"link"_s, u"set"_s, u"eth0"_s, u"up"_s }),
             qPrintable(m_network->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(log.lines(u"eth0: "_s).size(), 3, 2000);
    QCOMPARE(log.lines(u"eth0: "_s).last(), u"eth0: connected"_s);
    QTRY_COMPARE(groupUsers().value(u"eth0"_s), 3);
    // The fixture is reached again, and the group.
    Q_EMIT transport.thread.transmitFixtureDatagram(request);
    Q_EMIT transport.thread.transmitGroupDatagram(QNetworkDatagram(packetBytes('M', 12)));
    QTRY_COMPARE(fixture->count(), 1);
    QTRY_COMPARE(groupAtB->count(), 1);
}

void tst_UdpNetworker::silentDestinationsDoNotBlock()
{
    std::optional<UdpSink> fixture;
    {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        fixture.emplace(7001);
    }
    // Made first, so that it outlives the transport and its last words.
    const LogCapture log;
    Transport transport;
    QVERIFY(transport.ready);
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);
    // The answering fixture has been heard from.
    QVERIFY(sendFrom(u"b"_s, packetBytes('S', 32), kHostA0, 7002));
    QTRY_COMPARE(status.size(), 1);

    // Requests to fixtures announced at addresses nobody owns: they wait in the kernel for an
    // address resolution that never comes, more of them than any socket buffer holds.
    TezPacket request(TezPacket::PacketType::Data);
    request.append(QByteArray(38, 'r'));
    for (int round = 0; round < 200; ++round) {
        for (int host = 100; host < 116; ++host) {
            Q_EMIT transport.thread.transmitFixtureDatagram(
                    request.toDatagram(QHostAddress(u"198.18.0.%1"_s.arg(host)), 7001));
        }
    }
    // The answering fixture gets every one of its datagrams all the same.
    constexpr int kToFixture = 200;
    for (int i = 0; i < kToFixture; ++i)
        Q_EMIT transport.thread.transmitFixtureDatagram(request.toDatagram(kHostB, 7001));
    QTRY_COMPARE(fixture->count(), kToFixture);
    // The failed writes say where they went, which the socket's own error text does not.
    const QStringList failures = log.lines(u"writeDatagram error!"_s);
    QVERIFY(!failures.isEmpty());
    for (const QString &line : failures)
        QVERIFY2(line.contains(u"not heard from lately"_s), qPrintable(line));
}

// A takeover where the system grants the status socket only a small buffer: every fixture
// answers, but late and all at once, while the network thread is busy. No answer may be lost:
// no more requests are on their way than the buffer has room for answers.
void tst_UdpNetworker::answersFitTheStatusBuffer()
{
    constexpr int kFixtures = 48;
    for (int i = 0; i < kFixtures; ++i) {
        QVERIFY2(m_network->ip(u"b"_s, { u"addr"_s, u"add"_s, u"198.18.0.%1/24"_s.arg(100 + i),
                                         u"dev"_s, u"eth0"_s }),
                 qPrintable(m_network->errorString()));
    }
    Transport transport;
    QVERIFY(transport.ready);
    UdpNetworker *networker = transport.networker.data();
    QMetaObject::invokeMethod(networker, [networker] {
        for (QUdpSocket *socket : networker->findChildren<QUdpSocket *>()) {
            if (socket->localPort() == UdpNetworker::kStatusPort)
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8192);
        }
    });
    QVERIFY(transport.sync());
    const int buffer = statusReceiveBuffer(networker);
    QVERIFY2(buffer > 0 && buffer < kFixtures * 832, qPrintable(QString::number(buffer)));
    QSignalSpy status(&transport.thread, &NetworkThreadInterface::gotStatusPacket);

    // Host b answers what it got once no request came for 10 ms, all at once, while the
    // network thread is kept busy.
    std::atomic<bool> listening { false };
    std::atomic<bool> stop { false };
    std::atomic<int> answered { 0 };
    std::thread fixtures([&] {
        const TestNetwork::Scope scope(*m_network, u"b"_s);
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::AnyIPv4, 7001))
            return;
        listening = true;
        const QByteArray answer = packetBytes('S', 32, 's');
        int waiting = 0;
        while (!stop) {
            if (socket.waitForReadyRead(10)) {
                while (socket.hasPendingDatagrams()) {
                    socket.receiveDatagram();
                    ++waiting;
                }
                continue;
            }
            if (waiting == 0)
                continue;
            auto busy = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(networker, [busy] {
                *busy = true;
                QThread::msleep(30);
            });
            while (!*busy && !stop)
                QThread::yieldCurrentThread();
            for (; waiting > 0; --waiting) {
                socket.writeDatagram(answer, kHostA0, UdpNetworker::kStatusPort);
                ++answered;
            }
        }
    });
    const auto joinFixtures = qScopeGuard([&] {
        stop = true;
        fixtures.join();
    });
    QTRY_VERIFY(listening.load());

    TezPacket request(TezPacket::PacketType::Data);
    QByteArray header(38, '\0');
    header[9] = char(0x80);
    request.append(header);
    for (int i = 0; i < kFixtures; ++i) {
        Q_EMIT transport.thread.transmitFixtureDatagram(
                request.toDatagram(QHostAddress(u"198.18.0.%1"_s.arg(100 + i)), 7001));
    }
    QTRY_COMPARE_WITH_TIMEOUT(status.size(), kFixtures, 20000);
    QCOMPARE(answered.load(), kFixtures);
    QCOMPARE(statusSocketDrops(), 0);
}

QTEST_GUILESS_MAIN(tst_UdpNetworker)
#include "tst_udpnetworker.moc"
