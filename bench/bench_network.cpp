// Throughput of the UDP transport against a plain socket loop, on a test network of two
// namespaces (sender and receiver on one bridge). Prints figures; passes or fails on nothing.
//
// Takeover: a burst of status answers while the reader is busy, which only the status socket's
// receive buffer can absorb; and a warm-up's burst of requests whose answers arrive while the
// requests are still being written.
//
// Send: datagrams emitted to the network thread, which writes them, against one QUdpSocket
// writing the same datagrams in a loop. Receive: the highest offered rate of status packets at
// which every one is framed and handed out, against a QUdpSocket drained on readyRead; the two
// climb the ladder of rates side by side.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTemporaryFile>
#include <QTextStream>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpnetworker.h>

#include <support/testnetwork.h>
#include <support/udpsink.h>

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;
using TestSupport::UdpSink;

namespace {

const QHostAddress kHostA(u"198.18.0.1"_s);
const QHostAddress kHostB(u"198.18.0.2"_s);
// Host b's addresses for the fixtures of the warm-up rows, one each, from kFixtureBase + 1 on.
constexpr quint32 kFixtureBase = (198u << 24) | (18u << 16) | (32u << 8);
constexpr int kMostFixtures = 4096;
constexpr quint16 kReferencePort = 7003;
// A status request is a data packet of the minimum size.
constexpr qsizetype kStatusRequestBytes = 46;

struct Transport
{
    Transport() : networker(new UdpNetworker), thread(networker.data())
    {
        thread.start();
        sync();
    }
    ~Transport()
    {
        thread.quit();
        thread.wait();
    }
    // Returns once the network thread has handled everything handed to it so far.
    void sync()
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(networker.data(), [done] { *done = true; },
                                  Qt::QueuedConnection);
        while (!*done)
            QThread::yieldCurrentThread();
    }
    QPointer<UdpNetworker> networker; // deleted when the thread finishes
    NetworkThreadInterface thread;
};

QNetworkDatagram dataDatagram(qsizetype size, quint16 port)
{
    TezPacket packet(TezPacket::PacketType::Data);
    packet.append(QByteArray(size - TezPacket::kHeaderSize, 'x'));
    return packet.toDatagram(kHostB, port);
}

struct SendFigures
{
    double datagramsPerSecond = 0;
    double lossPercent = 0;
};

SendFigures sendTransport(TestNetwork &network, qsizetype size, int count)
{
    std::unique_ptr<UdpSink> sink;
    {
        const TestNetwork::Scope scope(network, u"b"_s);
        sink = std::make_unique<UdpSink>(7001, QString(), QHostAddress(), false);
    }
    Transport transport;
    const QNetworkDatagram datagram = dataDatagram(size, 7001);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        Q_EMIT transport.thread.transmitFixtureDatagram(datagram);
    transport.sync();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QThread::msleep(200);
    return { count / seconds, 100.0 * (count - sink->count()) / count };
}

SendFigures sendPlain(TestNetwork &network, qsizetype size, int count)
{
    std::unique_ptr<UdpSink> sink;
    {
        const TestNetwork::Scope scope(network, u"b"_s);
        sink = std::make_unique<UdpSink>(7001, QString(), QHostAddress(), false);
    }
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, 0);
    const QNetworkDatagram datagram = dataDatagram(size, 7001);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        socket.writeDatagram(datagram);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QThread::msleep(200);
    return { count / seconds, 100.0 * (count - sink->count()) / count };
}

// A status packet of 40 bytes.
QByteArray statusBytes()
{
    QByteArray bytes("TEZS1\0\0\0", 8);
    bytes.append(32, 's');
    return bytes;
}

// Sends count copies of bytes from host b to a:port at rate per second, from a thread of its
// own with a plain socket; sets finished when done.
std::thread paceFromB(TestNetwork &network, quint16 port, const QByteArray &bytes, double rate,
                      int count, std::atomic<bool> &finished)
{
    return std::thread([&network, port, bytes, rate, count, &finished] {
        const TestNetwork::Scope scope(network, u"b"_s);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(kHostA.toIPv4Address());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const auto due = start + std::chrono::nanoseconds(qint64(i * 1e9 / rate));
            while (std::chrono::steady_clock::now() < due) { }
            ::sendto(fd, bytes.constData(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof(to));
        }
        ::close(fd);
        finished = true;
    });
}

// Runs the event loop until the sender is done and nothing more arrives for 100 ms.
void drain(const std::atomic<bool> &finished, const std::function<qint64()> &received)
{
    QElapsedTimer quiet;
    qint64 last = -1;
    quiet.start();
    while (!finished || quiet.elapsed() < 100) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 now = received();
        if (now != last) {
            last = now;
            quiet.restart();
        }
    }
}

constexpr double kRates[] = { 25e3, 50e3, 100e3, 200e3, 300e3, 400e3, 600e3, 800e3, 1200e3 };
constexpr double kTrialSeconds = 0.25;
// A rung of the ladder counts when one of this many bursts arrives whole: on a shared machine a
// receiver that loses the processor for a moment overflows its socket whatever its own speed.
constexpr int kAttempts = 3;

// Offers one burst of status packets at rate to port and counts what arrives.
bool burstArrivesWhole(TestNetwork &network, quint16 port, double rate,
                       const qint64 &received, const std::function<void()> &reset,
                       const char *label)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        reset();
        const int count = int(rate * kTrialSeconds);
        std::atomic<bool> finished{ false };
        std::thread sender = paceFromB(network, port, statusBytes(), rate, count, finished);
        drain(finished, [&received] { return received; });
        sender.join();
        if (qEnvironmentVariableIsSet("BENCH_VERBOSE"))
            std::fprintf(stderr, "%s %.0f/s: %lld of %d\n", label, rate, qlonglong(received),
                         count);
        if (received >= count)
            return true;
    }
    return false;
}

struct FloodFigures
{
    double perSecond = 0; ///< handed out, from the first to the last one
    double lossPercent = 0;
};

struct ReceiveFigures
{
    double transport = 0;
    double plain = 0;
    FloodFigures transportFlood;
    FloodFigures plainFlood;
};

// Counts what a receiver hands out, with the time of the first and the last one.
struct Arrivals
{
    void count()
    {
        const qint64 now = clock.nsecsElapsed();
        if (received++ == 0)
            first = now;
        last = now;
    }
    void reset() { received = 0; }
    QElapsedTimer clock;
    qint64 received = 0;
    qint64 first = 0;
    qint64 last = 0;
};

constexpr int kFloodCount = 400000;

// As many status packets as one sending thread can write, at once: how many per second the
// receiver hands out, and how many it loses.
FloodFigures flood(TestNetwork &network, quint16 port, Arrivals &arrivals)
{
    arrivals.reset();
    std::atomic<bool> finished{ false };
    std::thread sender = paceFromB(network, port, statusBytes(),
                                   std::numeric_limits<double>::infinity(), kFloodCount, finished);
    drain(finished, [&arrivals] { return arrivals.received; });
    sender.join();
    const double seconds = (arrivals.last - arrivals.first) / 1e9;
    return { seconds > 0 ? arrivals.received / seconds : 0.0,
             100.0 * (kFloodCount - arrivals.received) / kFloodCount };
}

// Both receivers climb the same ladder side by side, so that both see the same machine.
ReceiveFigures receiveBoth(TestNetwork &network)
{
    Transport transport;
    Arrivals transportArrivals;
    transportArrivals.clock.start();
    const qint64 &transportReceived = transportArrivals.received;
    QObject::connect(&transport.thread, &NetworkThreadInterface::gotStatusPacket,
                     &transport.thread,
                     [&transportArrivals](const TezPacket &) { transportArrivals.count(); });

    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, kReferencePort);
    Arrivals plainArrivals;
    plainArrivals.clock.start();
    const qint64 &plainReceived = plainArrivals.received;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &plainArrivals] {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            plainArrivals.count();
        }
    });

    ReceiveFigures best;
    bool transportGoes = true;
    bool plainGoes = true;
    for (const double rate : kRates) {
        if (plainGoes) {
            plainGoes = burstArrivesWhole(network, kReferencePort, rate, plainReceived,
                                          [&plainArrivals] { plainArrivals.reset(); }, "plain");
            if (plainGoes)
                best.plain = rate;
        }
        if (transportGoes) {
            transportGoes = burstArrivesWhole(
                    network, UdpNetworker::kStatusPort, rate, transportReceived,
                    [&transportArrivals] { transportArrivals.reset(); }, "transport");
            if (transportGoes)
                best.transport = rate;
        }
        if (!plainGoes && !transportGoes)
            break;
    }
    best.plainFlood = flood(network, kReferencePort, plainArrivals);
    best.transportFlood = flood(network, UdpNetworker::kStatusPort, transportArrivals);
    return best;
}

// A takeover: every fixture answers the new master's status requests at once, while the thread
// that reads them is busy for a moment. How many of kTakeoverAnswers answers are handed out by
// the transport, and by a plain socket with the system's default receive buffer.
constexpr int kTakeoverAnswers = 4096;
constexpr auto kReaderBusy = std::chrono::milliseconds(50);

struct TakeoverFigures
{
    qint64 transport = 0;
    qint64 plain = 0;
    int transportBufferBytes = 0;
    int plainBufferBytes = 0;
};

TakeoverFigures takeoverBurst(TestNetwork &network)
{
    TakeoverFigures figures;
    {
        Transport transport;
        qint64 received = 0;
        QObject::connect(&transport.thread, &NetworkThreadInterface::gotStatusPacket,
                         &transport.thread, [&received](const TezPacket &) { ++received; });
        auto busy = std::make_shared<std::atomic<bool>>(false);
        auto buffer = std::make_shared<std::atomic<int>>(0);
        UdpNetworker *networker = transport.networker.data();
        QMetaObject::invokeMethod(networker, [networker, busy, buffer] {
            for (QUdpSocket *socket :
                 networker->findChildren<QUdpSocket *>(Qt::FindDirectChildrenOnly)) {
                if (socket->localPort() == UdpNetworker::kStatusPort) {
                    *buffer = socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption)
                                      .toInt();
                }
            }
            *busy = true;
            std::this_thread::sleep_for(kReaderBusy);
        });
        while (!*busy)
            QThread::yieldCurrentThread();
        std::atomic<bool> finished{ false };
        std::thread sender = paceFromB(network, UdpNetworker::kStatusPort, statusBytes(),
                                       std::numeric_limits<double>::infinity(), kTakeoverAnswers,
                                       finished);
        drain(finished, [&received] { return received; });
        sender.join();
        figures.transport = received;
        figures.transportBufferBytes = *buffer;
    }
    QUdpSocket socket;
    socket.bind(QHostAddress::AnyIPv4, kReferencePort);
    figures.plainBufferBytes =
            socket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    qint64 received = 0;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &received] {
        while (socket.hasPendingDatagrams()) {
            socket.receiveDatagram();
            ++received;
        }
    });
    std::atomic<bool> finished{ false };
    std::thread sender = paceFromB(network, kReferencePort, statusBytes(),
                                   std::numeric_limits<double>::infinity(), kTakeoverAnswers,
                                   finished);
    std::this_thread::sleep_for(kReaderBusy);
    drain(finished, [&received] { return received; });
    sender.join();
    figures.plain = received;
    return figures;
}

// A takeover's warm-up: the new master writes rounds of status requests to every fixture in one
// burst, and every fixture answers at once. Host b plays the fixtures, each at an address of
// its own, and answers each request it gets; the status
// socket has the buffer the transport was granted, or the system's default, as where a larger
// one is not granted. How many answers the transport hands out of those b sent.
constexpr int kWarmUpRounds = 4;

struct BurstFigures
{
    qint64 answered = 0;
    qint64 handedOut = 0;
    qint64 socketDrops = 0;
    double lastAnswerMs = 0;
};

// What the system dropped at the status port's socket for want of room, as this thread's
// namespace counts it.
qint64 statusSocketDrops()
{
    QFile table(u"/proc/thread-self/net/udp"_s);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray port = QByteArray::number(UdpNetworker::kStatusPort, 16).toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields.at(1).endsWith(':' + port))
            return fields.last().toLongLong();
    }
    return -1;
}

BurstFigures requestBurst(TestNetwork &network, int fixtures, bool defaultBuffer)
{
    BurstFigures figures;
    std::atomic<bool> listening{ false };
    std::atomic<bool> stop{ false };
    std::atomic<qint64> answered{ 0 };
    std::thread answerer([&] {
        const TestNetwork::Scope scope(network, u"b"_s);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int bytes = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes));
        const timeval wait{ 0, 50000 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        sockaddr_in here{};
        here.sin_family = AF_INET;
        here.sin_port = htons(7001);
        ::bind(fd, reinterpret_cast<sockaddr *>(&here), sizeof(here));
        sockaddr_in to = here;
        to.sin_port = htons(UdpNetworker::kStatusPort);
        to.sin_addr.s_addr = htonl(kHostA.toIPv4Address());
        const QByteArray answer = statusBytes();
        char request[1500];
        listening = true;
        while (!stop) {
            if (::recv(fd, request, sizeof(request), 0) <= 0)
                continue;
            ::sendto(fd, answer.constData(), answer.size(), 0,
                     reinterpret_cast<sockaddr *>(&to), sizeof(to));
            ++answered;
        }
        ::close(fd);
    });
    while (!listening)
        QThread::yieldCurrentThread();

    Transport transport;
    qint64 received = 0;
    QElapsedTimer clock;
    QObject::connect(&transport.thread, &NetworkThreadInterface::gotStatusPacket,
                     &transport.thread, [&received, &figures, &clock](const TezPacket &) {
                         ++received;
                         figures.lastAnswerMs = clock.nsecsElapsed() / 1e6;
                     });
    QUdpSocket plain;
    plain.bind(QHostAddress::AnyIPv4, 0);
    // The kernel doubles what it is asked for: half of a plain socket's buffer gives the same.
    const int defaultBytes =
            plain.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt() / 2;
    UdpNetworker *networker = transport.networker.data();
    QMetaObject::invokeMethod(networker, [networker, defaultBytes, defaultBuffer] {
        for (QUdpSocket *socket : networker->findChildren<QUdpSocket *>()) {
            if (defaultBuffer && socket->localPort() == UdpNetworker::kStatusPort)
                socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                        defaultBytes);
        }
    });
    transport.sync();

    // A status request (bit 7 of payload byte 9) to each fixture's address, round by round.
    TezPacket request(TezPacket::PacketType::Data);
    QByteArray header(kStatusRequestBytes - TezPacket::kHeaderSize, '\0');
    header[9] = char(0x80);
    request.append(header);
    clock.start();
    for (int round = 0; round < kWarmUpRounds; ++round) {
        for (int i = 0; i < fixtures; ++i) {
            Q_EMIT transport.thread.transmitFixtureDatagram(
                    request.toDatagram(QHostAddress(kFixtureBase + 1 + quint32(i)), 7001));
        }
    }
    std::atomic<bool> finished{ true };
    drain(finished, [&received, &answered] { return received + answered; });
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    stop = true;
    answerer.join();
    figures.answered = answered;
    figures.handedOut = received;
    figures.socketDrops = statusSocketDrops();
    return figures;
}

// Master health handling while fixture packets arrive faster than they can be handled: b sends
// presence packets at kPresenceRate to the group port, and a master health packet every 50 ms
// that carries its send time; handling a presence packet costs kPresenceCost (about what making
// a fixture costs), so a backlog builds. Returns how late each health packet was handled, ms.
constexpr double kPresenceRate = 100e3;
constexpr auto kPresenceCost = std::chrono::microseconds(20);
constexpr int kFloodSeconds = 3;

QList<double> healthDelaysUnderFlood(TestNetwork &network)
{
    Transport transport;
    qint64 presence = 0;
    QList<double> delays;
    QObject::connect(&transport.thread, &NetworkThreadInterface::gotPresencePacket,
                     &transport.thread, [&presence](const TezPacket &) {
                         ++presence;
                         const auto until = std::chrono::steady_clock::now() + kPresenceCost;
                         while (std::chrono::steady_clock::now() < until) { }
                     });
    QObject::connect(&transport.thread, &NetworkThreadInterface::gotMasterHealthPacket,
                     &transport.thread, [&delays](const TezPacket &packet) {
                         const qint64 sent = qFromLittleEndian<qint64>(packet.payload().constData());
                         const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now()
                                                            .time_since_epoch())
                                                    .count();
                         delays.append((now - sent) / 1e6);
                     });

    std::atomic<bool> floodDone{ false };
    QByteArray presenceBytes("TEZP1\0\0\0", 8);
    presenceBytes.append(232, 'p');
    std::thread flood = paceFromB(network, UdpNetworker::kGroupPort, presenceBytes, kPresenceRate,
                                  int(kPresenceRate * kFloodSeconds), floodDone);
    std::thread health([&network, &floodDone] {
        const TestNetwork::Scope scope(network, u"b"_s);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(UdpNetworker::kGroupPort);
        to.sin_addr.s_addr = htonl(kHostA.toIPv4Address());
        while (!floodDone) {
            QByteArray bytes("TEZM1\0\0\0", 8);
            const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
            char stamp[8];
            qToLittleEndian(now, stamp);
            bytes.append(stamp, 8).append(4, 'm');
            ::sendto(fd, bytes.constData(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof(to));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
    });
    drain(floodDone, [&presence, &delays] { return presence + delays.size(); });
    flood.join();
    health.join();
    return delays;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    if (const QString reason = TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        out << "bench_network: skipped: " << reason << Qt::endl;
        return 0;
    }
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);

    TestNetwork network;
    // A named list: GCC's release build takes the temporary one for a dangling pointer.
    const QList<TestSupport::TestInterface> interfaces {
        { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s },
        { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, {}, u"lan0"_s } };
    if (!network.build(interfaces) || !network.enter(u"a"_s)) {
        out << "bench_network: cannot build the test network: " << network.errorString()
            << Qt::endl;
        return 1;
    }

    // The fixtures' addresses on b, in a subnet of their own that a reaches through eth0.
    QTemporaryFile batch;
    if (!batch.open()) {
        out << "bench_network: cannot write the address list" << Qt::endl;
        return 1;
    }
    for (int i = 0; i < kMostFixtures; ++i) {
        batch.write(u"addr add %1/19 dev eth0\n"_s.arg(QHostAddress(kFixtureBase + 1 + quint32(i))
                                                           .toString())
                            .toUtf8());
    }
    batch.flush();
    if (!network.ip(u"b"_s, { u"-batch"_s, batch.fileName() })
        || !network.ip(u"a"_s, { u"route"_s, u"add"_s, u"198.18.32.0/19"_s, u"dev"_s, u"eth0"_s })) {
        out << "bench_network: cannot address the fixtures: " << network.errorString() << Qt::endl;
        return 1;
    }

    out << "UDP transport vs plain socket loop (veth pair over a bridge, namespaces)\n";
    out << QString::asprintf("%-34s %14s %14s %7s\n", "", "transport", "plain loop", "ratio");
    const struct
    {
        qsizetype size;
        int count;
        const char *label;
    } sends[] = { { kStatusRequestBytes, 200000, "46 B status requests" },
                  { 5878, 50000, "5878 B data (54 x 36)" } };
    for (const auto &send : sends) {
        // Once to warm up, then measured.
        sendPlain(network, send.size, send.count / 10);
        sendTransport(network, send.size, send.count / 10);
        const SendFigures plain = sendPlain(network, send.size, send.count);
        const SendFigures transport = sendTransport(network, send.size, send.count);
        out << QString::asprintf("send %-29s %14.0f %14.0f %6.0f%%\n",
                                 (QByteArray(send.label) + ", datagrams/s").constData(),
                                 transport.datagramsPerSecond, plain.datagramsPerSecond,
                                 100.0 * transport.datagramsPerSecond / plain.datagramsPerSecond);
        out << QString::asprintf("send %-29s %14.1f %14.1f\n",
                                 (QByteArray(send.label) + ", MB/s").constData(),
                                 transport.datagramsPerSecond * send.size / 1e6,
                                 plain.datagramsPerSecond * send.size / 1e6);
        out << QString::asprintf("     %-29s %13.2f%% %13.2f%%\n", "lost at the receiver",
                                 transport.lossPercent, plain.lossPercent);
    }
    const ReceiveFigures receive = receiveBoth(network);
    out << QString::asprintf("%-34s %14.0f %14.0f %6.0f%%\n",
                             "receive 40 B status, no loss, /s", receive.transport, receive.plain,
                             receive.plain > 0 ? 100.0 * receive.transport / receive.plain : 0.0);
    out << QString::asprintf("%-34s %14.0f %14.0f %6.0f%%\n", "receive flood, handed out /s",
                             receive.transportFlood.perSecond, receive.plainFlood.perSecond,
                             receive.plainFlood.perSecond > 0
                                     ? 100.0 * receive.transportFlood.perSecond
                                             / receive.plainFlood.perSecond
                                     : 0.0);
    out << QString::asprintf("     %-29s %13.2f%% %13.2f%%\n", "lost in the flood",
                             receive.transportFlood.lossPercent, receive.plainFlood.lossPercent);
    out << "(receive: highest rate of the ladder 25k..1.2M/s at which one of three 0.25 s bursts "
           "arrived whole; both receivers take each rung in turn. Flood: 400,000 at the speed of "
           "one sending thread)\n";

    const TakeoverFigures takeover = takeoverBurst(network);
    out << QString::asprintf("%-34s %14lld %14lld\n", "takeover: status answers handed out",
                             qlonglong(takeover.transport), qlonglong(takeover.plain));
    out << QString::asprintf("     %-29s %14d %14d\n", "receive buffer, bytes",
                             takeover.transportBufferBytes, takeover.plainBufferBytes);
    out << QString::asprintf("(%d answers at the speed of one sending thread while the reading "
                             "thread is busy for %lld ms)\n",
                             kTakeoverAnswers, qlonglong(kReaderBusy.count()));

    out << QString::asprintf("%-10s %-9s %9s %9s %10s %9s %10s\n", "warm-up", "buffer",
                             "requests", "answered", "handed out", "dropped", "last ms");
    for (const bool defaultBuffer : { false, true }) {
        for (const int fixtures : { 340, 1000, kMostFixtures }) {
            const BurstFigures burst = requestBurst(network, fixtures, defaultBuffer);
            out << QString::asprintf("%-10d %-9s %9d %9lld %10lld %9lld %10.1f\n", fixtures,
                                     defaultBuffer ? "default" : "granted",
                                     kWarmUpRounds * fixtures, qlonglong(burst.answered),
                                     qlonglong(burst.handedOut), qlonglong(burst.socketDrops),
                                     burst.lastAnswerMs);
        }
    }
    out << QString::asprintf("(fixtures, each at an address of its own on host b; %d rounds "
                             "of status requests handed to the transport at once, which paces "
                             "them; answered: the requests that reached b, each answered at "
                             "once (a fixture's later request merges with one still held); the "
                             "status socket with the buffer the transport was granted, or the "
                             "system's default; dropped: at the status socket; last ms: the "
                             "last answer after the first request)\n",
                             kWarmUpRounds);

    QList<double> delays = healthDelaysUnderFlood(network);
    std::sort(delays.begin(), delays.end());
    out << QString::asprintf("master health handled late by, ms:  median %.2f  max %.2f  "
                             "(%lld packets)\n",
                             delays.isEmpty() ? 0.0 : delays.at(delays.size() / 2),
                             delays.isEmpty() ? 0.0 : delays.last(), qlonglong(delays.size()));
    out << QString::asprintf("(under %.0f presence packets/s for %d s, %lld us to handle each: more "
                             "than the thread can do)\n",
                             kPresenceRate, kFloodSeconds, qlonglong(kPresenceCost.count()));
    out.flush();
    return 0;
}
