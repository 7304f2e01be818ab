// What a known fixture costs the controller: the memory the pool and its fixtures hold per
// fixture, and the time to handle one presence packet (of an unknown id, which creates a
// fixture, and of a known one), as a presence flood with fresh ids would make them. Prints
// figures; passes or fails on nothing.
//
// Memory is the heap in use (malloc statistics) and the resident set before and after the
// fixtures, divided by their number. Packets are handed to the pool as the network thread hands
// them out; nothing is sent or received.
//
// Also the status requests that fixtures which never answer cost while frames run at 60 fps:
// counted as the pool hands them to the network thread.
//
// Then what publishing the fixtures' statistics costs the backend thread per tick of the pool's
// timer, at 4,096 fixtures.
//
// Sections can be chosen by name on the command line: memory, timers, silent, commands,
// statistics, flood.
//
// And what one placement command (Command::Fixture, as a drag publishes one per moved fixture
// and pointer move) costs the backend thread at a number of known fixtures: the commands are
// published from another thread, as the application's, and the backend thread's CPU time to
// take them all is divided by their number. Target: the same at any number of fixtures, at most
// 5 us at 4,096.
//
// Last, a presence flood of fresh ids at 50,000 a second with the default limits, and two
// fixtures that start during it, send their presence once a second and answer every status
// request at once: how long after their start they are first polled and announced, what the
// bus carried of fixtures meanwhile, and the pool's share of the thread. Packets go straight to
// the pool, as the network thread hands them out; requests are seen as the pool hands them on.
// Target: both polled within 2 s of their start.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTextStream>
#include <QTimer>
#include <QThread>
#include <QtEndian>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/output/fixture.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/framejobpool.h>

#include <support/poolrig.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr int kFixtureCounts[] = { 1000, 5000, 20000 };

TezPacket statusOf(quint64 id)
{
    QByteArray bytes("TEZS1\0\0\0", 8);
    QByteArray payload(32, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    payload[9] = char(0x10);
    qToLittleEndian<quint16>(8, payload.data() + 16);
    qToLittleEndian<quint16>(8, payload.data() + 18);
    qToLittleEndian<quint16>(1024, payload.data() + 20);
    qToLittleEndian<quint16>(32767, payload.data() + 22);
    return TezPacket(QNetworkDatagram(bytes + payload));
}

TezPacket presenceOf(quint64 id)
{
    QByteArray bytes("TEZP2\0\0\0", 8);
    QByteArray payload(232, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    payload.replace(16, 6, QByteArray("\xaa\xbb\xcc\x01\x02\x03", 6));
    payload.replace(22, 4, QByteArray("\x0a\x00\x00\x07", 4));
    payload.replace(38, 12, "fixture name");
    qToLittleEndian<quint32>(0x010203ff, payload.data() + 228);
    return TezPacket(QNetworkDatagram(bytes + payload));
}

qint64 heapInUse()
{
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

double microsecondsEach(const QElapsedTimer &timer, int count)
{
    return double(timer.nsecsElapsed()) / 1e3 / count;
}

// One flood of count fresh ids into a new pool, then the same packets again, then removal.
void flood(QTextStream &out, int count)
{
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    std::vector<TezPacket> packets;
    packets.reserve(std::size_t(count));
    QRandomGenerator random(5);
    while (packets.size() < std::size_t(count)) {
        if (const quint64 id = random.generate64(); id != 0)
            packets.push_back(presenceOf(id));
    }

    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(count);
    pool.setMaximumCreationsPerSecond(count);
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = residentBytes();
    QElapsedTimer timer;
    timer.start();
    for (const TezPacket &packet : packets)
        Q_EMIT network->gotPresencePacket(packet);
    const double newPresenceUs = microsecondsEach(timer, count);
    const qint64 heapAfter = heapInUse();
    const qint64 residentAfter = residentBytes();

    timer.start();
    for (const TezPacket &packet : packets)
        Q_EMIT network->gotPresencePacket(packet);
    const double knownPresenceUs = microsecondsEach(timer, count);

    timer.start();
    for (const TezPacket &packet : packets) {
        if (Fixture *fixture = pool.fixture(pool.getFixtureIdFromPacket(packet)))
            Q_EMIT fixture->timeout();
    }
    const double removalUs = microsecondsEach(timer, count);
    timer.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double deletionUs = microsecondsEach(timer, count);
    const qint64 heapRemoved = heapInUse();

    out << u"%1 %2 %3 %4 %5 %6 %7 %8\n"_s.arg(count, 8)
                    .arg(double(heapAfter - heapBefore) / count, 10, 'f', 0)
                    .arg(double(residentAfter - residentBefore) / count, 10, 'f', 0)
                    .arg(double(heapRemoved - heapBefore) / count, 12, 'f', 1)
                    .arg(newPresenceUs, 10, 'f', 2)
                    .arg(knownPresenceUs, 10, 'f', 2)
                    .arg(removalUs, 10, 'f', 2)
                    .arg(deletionUs, 10, 'f', 2);
    out.flush();
}

// The share of the event dispatcher: count objects with the fixture's four running timers, one
// of them restarted as a presence packet restarts it.
void timers(QTextStream &out, int count)
{
    std::vector<std::unique_ptr<QObject>> objects;
    objects.reserve(std::size_t(count));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        auto object = std::make_unique<QObject>();
        for (const int interval : { 30000, 500, 10000, 1000 }) {
            auto *running = new QTimer(object.get());
            running->start(interval);
        }
        objects.push_back(std::move(object));
    }
    const double createUs = microsecondsEach(timer, count);
    timer.start();
    for (const auto &object : objects)
        object->findChild<QTimer *>()->start();
    const double restartUs = microsecondsEach(timer, count);
    out << u"%1 %2 %3\n"_s.arg(count, 8).arg(createUs, 10, 'f', 2).arg(restartUs, 10, 'f', 2);
    out.flush();
}

// count fixtures that announce themselves and never answer, while frames run at 60 fps for
// seconds: the status requests handed to the network thread, per second.
void silent(QTextStream &out, int count, int seconds)
{
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(count);
    pool.setMaximumCreationsPerSecond(count);
    for (int id = 1; id <= count; ++id)
        Q_EMIT network->gotPresencePacket(presenceOf(quint64(id)));

    qint64 requests = 0;
    const QMetaObject::Connection counting = QObject::connect(
            network, &NetworkThreadInterface::transmitFixtureDatagram, network,
            [&requests](const QNetworkDatagram &) { ++requests; }, Qt::DirectConnection);
    // Frames of stream 0 fanned out to the pool as a stream does, waiting for its jobs.
    FrameJobPool jobPool;
    VideoFrame frame;
    frame.inputIndex = 0;
    frame.image = QImage(1920, 1080, QImage::Format_ARGB32);
    frame.image.fill(Qt::black);
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, &pool, [&pool, &jobPool, &frame] {
        pool.consumeFrame(jobPool, frame);
        jobPool.waitForJobs();
    });
    frames.start(1000 / 60);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    loop.exec();
    const double elapsedS = double(timer.elapsed()) / 1000.0;
    QObject::disconnect(counting);
    out << u"%1 %2 %3\n"_s.arg(count, 8)
                    .arg(double(requests) / elapsedS, 12, 'f', 0)
                    .arg(double(requests) / elapsedS / count, 12, 'f', 2);
    out.flush();
}

// CPU time of the calling thread, in ns.
qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class Commander : public Publisher<Command>
{
public:
    void place(TezFixtureId id, int step)
    {
        Message<Command::Fixture> message;
        message.payload.fixtureId = qint64(id);
        message.payload.appSettings.position = QPoint(step % 1920, step % 1080);
        message.payload.appSettings.rotation = float(step % 360);
        publish(message);
    }
};

// count fixtures that answered; placements for them from another thread, round robin, as many
// per fixture as it takes before it has to answer (later ones would send no status request).
void commands(QTextStream &out, int count)
{
    const int commandCount = count * (Fixture::kFrameRequestsBeforePolling - 1);
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(count);
    pool.setMaximumCreationsPerSecond(count);
    for (int id = 1; id <= count; ++id) {
        Q_EMIT network->gotPresencePacket(presenceOf(quint64(id)));
        Q_EMIT network->gotStatusPacket(statusOf(quint64(id)));
    }
    QThread *application = QThread::create([count, commandCount] {
        Commander commander;
        for (int i = 0; i < commandCount; ++i)
            commander.place(quint64(i % count + 1), i);
    });
    application->start();
    application->wait();
    delete application;

    // Every command waits in this thread's queue, once for each subscriber it reaches.
    const qint64 before = threadCpuNs();
    QCoreApplication::sendPostedEvents();
    const double us = double(threadCpuNs() - before) / 1e3 / commandCount;
    out << u"%1 %2\n"_s.arg(count, 8).arg(us, 12, 'f', 2);
    out.flush();
}

// The bus traffic about fixtures: events per topic and action.
class BusCount : public QObject, public Subscriber<Event>
{
public:
    BusCount()
    {
        subscribe<Event::Fixture>(this, &BusCount::onFixture);
        subscribe<Event::FixtureStatistics>(this, &BusCount::onStatistics);
    }
    void onFixture(const Message<Event::Fixture> &message)
    {
        ++fixture;
        if (message.header.action == Action::Added)
            added.append(quint64(message.payload.fixtureId));
    }
    void onStatistics(const Message<Event::FixtureStatistics> &) { ++statistics; }
    qint64 fixture = 0;
    qint64 statistics = 0;
    QList<quint64> added;
};

// Takes the statistics events in a thread of its own, as the application's models do.
class StatisticsTaker : public QObject, public Subscriber<Event>
{
public:
    StatisticsTaker() { subscribe<Event::FixtureStatistics>(this, &StatisticsTaker::onEvent); }
    void onEvent(const Message<Event::FixtureStatistics> &) { ++taken; }
    std::atomic<qint64> taken { 0 };
};

// count fixtures that answered: the backend thread's CPU time for each tick of the statistics
// timer over two rounds, the first publishing every fixture, the second (nothing changed) none.
void statistics(QTextStream &out, int count)
{
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    FixturePool &pool = rig.pool();
    pool.setMaximumFixtureCount(count);
    pool.setMaximumCreationsPerSecond(count);
    for (int id = 1; id <= count; ++id) {
        Q_EMIT network->gotPresencePacket(presenceOf(quint64(id)));
        Q_EMIT network->gotStatusPacket(statusOf(quint64(id)));
    }
    QThread application;
    auto taker = std::make_unique<StatisticsTaker>();
    taker->moveToThread(&application);
    application.start();

    for (const char *round : { "first, all publish", "second, nothing changed" }) {
        double sumUs = 0;
        double mostUs = 0;
        const qint64 before = taker->taken.load();
        for (int tick = 0; tick < FixturePool::kStatisticsSlices; ++tick) {
            const qint64 start = threadCpuNs();
            QMetaObject::invokeMethod(&pool, "publishStatisticsSlice", Qt::DirectConnection);
            const double us = double(threadCpuNs() - start) / 1e3;
            sumUs += us;
            mostUs = std::max(mostUs, us);
        }
        // Until the other thread has taken what was published.
        QElapsedTimer settle;
        settle.start();
        qint64 taken = 0;
        while (settle.elapsed() < 500)
            taken = taker->taken.load() - before;
        out << u"%1 %2 %3 %4 %5\n"_s.arg(count, 8)
                        .arg(QLatin1StringView(round), 24)
                        .arg(sumUs / FixturePool::kStatisticsSlices, 12, 'f', 1)
                        .arg(mostUs, 12, 'f', 1)
                        .arg(taken, 10);
        out.flush();
    }
    application.quit();
    application.wait();
}

void presenceFlood(QTextStream &out, int perSecond, int seconds, int realStartS)
{
    const PoolRig rig;
    NetworkThreadInterface *network = rig.network();
    FixturePool &pool = rig.pool();
    BusCount bus;
    const quint64 realIds[] = { 0x5a53000000000001, 0x5a53000000000002 };
    const QHostAddress realAddress[] = { QHostAddress(u"10.0.0.7"_s), QHostAddress(u"10.0.1.7"_s) };
    TezPacket realPresence[2];
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes("TEZP2\0\0\0", 8);
        QByteArray payload(232, '\0');
        qToLittleEndian<quint64>(realIds[i], payload.data());
        qToBigEndian<quint32>(realAddress[i].toIPv4Address(), payload.data() + 22);
        realPresence[i] = TezPacket(QNetworkDatagram(bytes + payload));
    }

    QElapsedTimer clock;
    qint64 polledMs[2] = { -1, -1 };
    // The real fixtures answer every request at once, as from the network.
    const QMetaObject::Connection answering = QObject::connect(
            network, &NetworkThreadInterface::transmitFixtureDatagram, &pool,
            [&](const QNetworkDatagram &datagram) {
                for (int i = 0; i < 2; ++i) {
                    if (datagram.destinationAddress() != realAddress[i])
                        continue;
                    if (polledMs[i] < 0)
                        polledMs[i] = clock.elapsed() - realStartS * 1000;
                    Q_EMIT network->gotStatusPacket(statusOf(realIds[i]));
                }
            },
            Qt::QueuedConnection);

    QByteArray floodBytes = QByteArray("TEZP2\0\0\0", 8) + QByteArray(232, '\0');
    floodBytes[8 + 22] = 10;
    floodBytes[8 + 25] = 9;
    quint64 nextFresh = 0xf100000000000000;
    qint64 sent = 0;
    qint64 handlingNs = 0;
    qint64 lastRealPresenceS = -1;
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    QObject::connect(&pacer, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        if (now >= seconds * 1000) {
            loop.quit();
            return;
        }
        const qint64 due = now * perSecond / 1000;
        QElapsedTimer handling;
        for (; sent < due; ++sent) {
            qToLittleEndian<quint64>(nextFresh++, floodBytes.data() + 8);
            const TezPacket packet { QNetworkDatagram(floodBytes) };
            handling.start();
            Q_EMIT network->gotPresencePacket(packet);
            handlingNs += handling.nsecsElapsed();
        }
        if (now >= realStartS * 1000 && now / 1000 != lastRealPresenceS) {
            lastRealPresenceS = now / 1000;
            for (const TezPacket &packet : realPresence)
                Q_EMIT network->gotPresencePacket(packet);
        }
    });
    clock.start();
    pacer.start(1);
    loop.exec();
    QObject::disconnect(answering);

    qint64 announcedMs[2] = { -1, -1 };
    for (int i = 0; i < 2; ++i) {
        if (bus.added.contains(realIds[i]) && pool.fixture(realIds[i]))
            announcedMs[i] = polledMs[i];
    }
    const auto ms = [](qint64 value) {
        return value < 0 ? u"never"_s : QString::number(value);
    };
    out << u"%1 %2 %3 %4 %5 %6 %7 %8\n"_s.arg(double(sent) / seconds, 10, 'f', 0)
                    .arg(ms(polledMs[0]) + u", "_s + ms(polledMs[1]), 16)
                    .arg(announcedMs[0] >= 0 && announcedMs[1] >= 0 ? u"both"_s
                                                                    : u"not both"_s,
                         10)
                    .arg(bus.fixture, 12)
                    .arg(bus.statistics, 12)
                    .arg(pool.fixtureCount(), 10)
                    .arg(double(handlingNs) / 1e6 / seconds, 12, 'f', 1)
                    .arg(double(handlingNs) / sent, 10, 'f', 2);
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    QTextStream out(stdout);
    // Sections by name ("memory", "timers", "silent", "commands", "statistics", "flood"); all
    // without any.
    const QStringList chosen = application.arguments().mid(1);
    const auto wanted = [&chosen](const QString &section) {
        return chosen.isEmpty() || chosen.contains(section);
    };

    if (wanted(u"memory"_s)) {
        out << "presence flood with fresh ids: bytes held per known fixture, microseconds per "
               "packet\n"
            << u"%1 %2 %3 %4 %5 %6 %7 %8\n"_s.arg(u"fixtures"_s, 8)
                       .arg(u"heap"_s, 10)
                       .arg(u"resident"_s, 10)
                       .arg(u"heap left"_s, 12)
                       .arg(u"new id"_s, 10)
                       .arg(u"known id"_s, 10)
                       .arg(u"removal"_s, 10)
                       .arg(u"deletion"_s, 10);
        for (const int count : kFixtureCounts)
            flood(out, count);
    }

    if (wanted(u"timers"_s)) {
        out << "\nreference: objects with four running timers, microseconds per object\n"
            << u"%1 %2 %3\n"_s.arg(u"objects"_s, 8).arg(u"create"_s, 10).arg(u"restart 1"_s, 10);
        for (const int count : kFixtureCounts)
            timers(out, count);
    }

    if (wanted(u"silent"_s)) {
        out << "\nfixtures that never answer, frames at 60 fps for 5 s: status requests per second\n"
            << u"%1 %2 %3\n"_s.arg(u"fixtures"_s, 8)
                       .arg(u"requests/s"_s, 12)
                       .arg(u"per fixture"_s, 12);
        for (const int count : { 1000, 2000 })
            silent(out, count, 5);
    }

    if (wanted(u"commands"_s)) {
        out << "\nplacement commands from another thread: backend CPU microseconds per command\n"
            << u"%1 %2\n"_s.arg(u"fixtures"_s, 8).arg(u"us/command"_s, 12);
        for (const int count : { 100, 1000, 4096 })
            commands(out, count);
    }

    if (wanted(u"statistics"_s)) {
        out << "\nfixture statistics, one round of the pool's timer ("
            << FixturePool::kStatisticsSlices
            << " ticks a second): backend CPU microseconds per tick, mean and most; events taken\n"
            << u"%1 %2 %3 %4 %5\n"_s.arg(u"fixtures"_s, 8)
                       .arg(u"round"_s, 24)
                       .arg(u"us/tick"_s, 12)
                       .arg(u"most us"_s, 12)
                       .arg(u"events"_s, 10);
        statistics(out, 4096);
    }

    if (wanted(u"flood"_s)) {
        out << "\npresence flood of fresh ids for 30 s, two answering fixtures from its 20th "
               "second:\nms from their start to their first poll; whether both are announced and "
               "known at\nthe end; fixture and statistics events on the bus; fixtures the pool "
               "reports; its\nhandling of the flood, ms a second and ns a packet\n"
            << u"%1 %2 %3 %4 %5 %6 %7 %8\n"_s.arg(u"presence/s"_s, 10)
                       .arg(u"polled after ms"_s, 16)
                       .arg(u"announced"_s, 10)
                       .arg(u"Fixture ev."_s, 12)
                       .arg(u"statistics"_s, 12)
                       .arg(u"reported"_s, 10)
                       .arg(u"ms/s"_s, 12)
                       .arg(u"ns/packet"_s, 10);
        presenceFlood(out, 50000, 30, 20);
    }
    return 0;
}
