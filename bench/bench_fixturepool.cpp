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
#include <QtEndian>

#include <malloc.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <libtez/fixtures/fixture.h>
#include <libtez/fixtures/fixturepool.h>
#include <libtez/fixtures/scalerpool.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpnetworkthread.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFixtureCounts[] = { 1000, 5000, 20000 };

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
    NetworkThreadInterface *network = UdpNetworkThread::instance();
    std::vector<TezPacket> packets;
    packets.reserve(std::size_t(count));
    QRandomGenerator random(5);
    while (packets.size() < std::size_t(count)) {
        if (const quint64 id = random.generate64(); id != 0)
            packets.push_back(presenceOf(id));
    }

    FixturePool pool;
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
    NetworkThreadInterface *network = UdpNetworkThread::instance();
    FixturePool pool;
    pool.setMaximumFixtureCount(count);
    pool.setMaximumCreationsPerSecond(count);
    for (int id = 1; id <= count; ++id)
        Q_EMIT network->gotPresencePacket(presenceOf(quint64(id)));

    qint64 requests = 0;
    const QMetaObject::Connection counting = QObject::connect(
            network, &NetworkThreadInterface::transmitFixtureDatagram, network,
            [&requests](const QNetworkDatagram &) { ++requests; }, Qt::DirectConnection);
    // Frames of stream 0 fanned out to the pool as a stream does, waiting for its jobs.
    ScalerPool scalerPool;
    VideoFrame frame;
    frame.inputIndex = 0;
    frame.image = QImage(1920, 1080, QImage::Format_ARGB32);
    frame.image.fill(Qt::black);
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, &pool, [&pool, &scalerPool, &frame] {
        pool.updateVideoFrame(&scalerPool, frame);
        scalerPool.waitForJobs();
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    QTextStream out(stdout);

    out << "presence flood with fresh ids: bytes held per known fixture, microseconds per packet\n"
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

    out << "\nreference: objects with four running timers, microseconds per object\n"
        << u"%1 %2 %3\n"_s.arg(u"objects"_s, 8).arg(u"create"_s, 10).arg(u"restart 1"_s, 10);
    for (const int count : kFixtureCounts)
        timers(out, count);

    out << "\nfixtures that never answer, frames at 60 fps for 5 s: status requests per second\n"
        << u"%1 %2 %3\n"_s.arg(u"fixtures"_s, 8).arg(u"requests/s"_s, 12).arg(u"per fixture"_s, 12);
    for (const int count : { 1000, 2000 })
        silent(out, count, 5);
    return 0;
}
