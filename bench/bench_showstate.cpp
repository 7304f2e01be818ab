// The show state channel between two controllers on loopback, the master in the main thread and
// the backup in a thread of its own, as their library threads would be. Prints figures; passes
// or fails on nothing.
//
// Whole state: a backup joins a master with 4,096 fixtures of state; the time from asking for it
// to holding all of it (median and maximum of 20 joins), with the message's size and the time to
// encode and decode it alone.
//
// Changes: the master changes one placement every millisecond (1,000 changes a second) for five
// seconds, once as commanded placements (sent at once) and once as changes the master finds by
// comparing every 50 ms; the time from each change on the master to the backup's copy of it
// (median, 99th percentile, maximum), and how many arrived.
//
// The master's side: what reading the show from a fixture pool of 4,096 announced fixtures
// costs, which the master does every 50 ms while a backup follows.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/output/fixturepool.h>
#include <libtez/peers/showstatecodec.h>
#include <libtez/peers/showstatesync.h>

#include <support/poolrig.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 kMasterId = 0x020000000001;
constexpr quint64 kBackupId = 0x020000000002;
constexpr int kFixtures = 4096;
constexpr int kJoins = 20;
constexpr int kChangeSeconds = 5;
constexpr int kPositionSpan = 60000; // a change's number is kept in its position
const QHostAddress kLoopback(QHostAddress::LocalHost);

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

double percentile(std::vector<qint64> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(fraction * double(values.size() - 1));
    return double(values[index]) / 1000.0;
}

ShowPlacement placement(qint64 id, int number)
{
    ShowPlacement entry;
    entry.fixtureId = id;
    entry.name = u"Fixture %1"_s.arg(id, 4, 10, QChar(u'0'));
    entry.useAppSettings = true;
    entry.placement.position = QPoint(number % kPositionSpan, number / kPositionSpan);
    entry.placement.rotation = float(number % 360);
    return entry;
}

// The backup, in its own thread: it records when each placement it follows arrives.
class Backup : public QObject
{
public:
    explicit Backup(quint16 port) : m_port(port) { }

    void start()
    {
        ShowStateSync::Source source;
        source.placements = [] { return QList<ShowPlacement>(); };
        source.ownPlacements = [] { return QHash<qint64, FixtureSettings>(); };
        m_sync = new ShowStateSync(kBackupId, source, m_port, this);
        connect(m_sync, &ShowStateSync::placementsFollowed, this,
                [this](const QList<ShowPlacement> &entries, const QList<qint64> &, bool whole) {
                    const qint64 at = nowUs();
                    const QMutexLocker locker(&m_lock);
                    if (whole) {
                        m_wholeAtUs = at;
                        m_wholeSize = entries.size();
                    }
                    for (const ShowPlacement &entry : entries) {
                        const QPoint position = entry.placement.position;
                        m_arrivals.emplace(position.y() * kPositionSpan + position.x(), at);
                    }
                });
    }
    void join() { m_sync->setRole(false, kMasterId, kLoopback, u"master"_s); }
    void leave() { m_sync->setRole(false, 0, {}, {}); }

    // Written in the backup's thread, read in the main thread.
    QMutex m_lock;
    qint64 m_wholeAtUs = 0;
    qsizetype m_wholeSize = 0;
    std::map<int, qint64> m_arrivals; // change number to arrival time

private:
    const quint16 m_port;
    ShowStateSync *m_sync = nullptr; // child
};

TezPacket presenceOf(quint64 id)
{
    QByteArray bytes("TEZP2\0\0\0", 8);
    QByteArray payload(232, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    payload.replace(22, 4, QByteArray("\x0a\x00\x00\x07", 4));
    payload.replace(38, 12, "fixture name");
    payload[30] = 1; // takes the application's placement
    return TezPacket(QNetworkDatagram(bytes + payload));
}

TezPacket statusOf(quint64 id)
{
    QByteArray bytes("TEZS1\0\0\0", 8);
    QByteArray payload(32, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    qToLittleEndian<quint16>(8, payload.data() + 16);
    qToLittleEndian<quint16>(8, payload.data() + 18);
    qToLittleEndian<quint16>(1024, payload.data() + 20);
    qToLittleEndian<quint16>(32767, payload.data() + 22);
    return TezPacket(QNetworkDatagram(bytes + payload));
}

// The time one reading of the show takes from a pool of kFixtures announced fixtures.
double poolReadMs()
{
    const PoolRig rig;
    FixturePool &pool = rig.pool();
    pool.setMaximumCreationsPerSecond(kFixtures);
    NetworkThreadInterface *network = rig.network();
    for (quint64 id = 1; id <= quint64(kFixtures); ++id) {
        Q_EMIT network->gotPresencePacket(presenceOf(id));
        Q_EMIT network->gotStatusPacket(statusOf(id)); // answered: announced
    }
    QElapsedTimer clock;
    clock.start();
    constexpr int kReads = 50;
    qsizetype total = 0;
    for (int i = 0; i < kReads; ++i)
        total += pool.showPlacements().size();
    const double ms = double(clock.nsecsElapsed()) / kReads / 1e6;
    return total == qsizetype(kReads) * kFixtures ? ms : -1.0;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"libtez.showstate.info=false\n*.debug=false"_s);

    quint16 port = 0;
    {
        QTcpServer probe;
        if (probe.listen(kLoopback, 0))
            port = probe.serverPort();
    }
    std::map<qint64, ShowPlacement> state;
    for (qint64 id = 1; id <= kFixtures; ++id)
        state[id] = placement(id, 0);
    ShowStateSync::Source source;
    source.placements = [&state] {
        QList<ShowPlacement> list;
        list.reserve(qsizetype(state.size()));
        for (const auto &[id, entry] : state)
            list.append(entry);
        return list;
    };
    source.ownPlacements = [] { return QHash<qint64, FixtureSettings>(); };
    ShowStateSync master(kMasterId, source, port);
    master.setListenAddress(kLoopback);
    master.setRole(true, kMasterId, {}, {});

    QThread thread;
    auto *backup = new Backup(port); // deleted on the thread's finished
    backup->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, backup, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(backup, [backup] { backup->start(); });

    // The message on its own.
    ShowStateMessage whole;
    whole.kind = ShowStateMessage::Kind::Whole;
    whole.peerId = kMasterId;
    for (const auto &[id, entry] : state)
        whole.placements.append(entry);
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    for (int i = 0; i < 10; ++i)
        bytes = ShowStateCodec::encode(whole);
    const double encodeMs = double(clock.nsecsElapsed()) / 10 / 1e6;
    clock.restart();
    for (int i = 0; i < 10; ++i)
        (void)ShowStateCodec::decode(bytes, nullptr);
    const double decodeMs = double(clock.nsecsElapsed()) / 10 / 1e6;
    std::printf("show state channel: whole state of %d fixtures is %lld bytes; encode %.2f ms, "
                "decode %.2f ms\n",
                kFixtures, qlonglong(bytes.size()), encodeMs, decodeMs);

    std::vector<qint64> joins;
    for (int i = 0; i < kJoins; ++i) {
        {
            const QMutexLocker locker(&backup->m_lock);
            backup->m_wholeAtUs = 0;
        }
        const qint64 askedUs = nowUs();
        QMetaObject::invokeMethod(backup, [backup] { backup->join(); });
        const bool arrived = waitFor(
                [backup] {
                    const QMutexLocker locker(&backup->m_lock);
                    return backup->m_wholeAtUs != 0 && backup->m_wholeSize == kFixtures;
                },
                10000);
        if (!arrived) {
            std::fprintf(stderr, "bench_showstate: the whole state did not arrive\n");
            return 1;
        }
        const QMutexLocker locker(&backup->m_lock);
        joins.push_back(backup->m_wholeAtUs - askedUs);
        QMetaObject::invokeMethod(backup, [backup] { backup->leave(); });
    }
    std::printf("  join to whole state held: median %.1f ms, max %.1f ms (%d joins)\n",
                percentile(joins, 0.5), percentile(joins, 1.0), kJoins);

    QMetaObject::invokeMethod(backup, [backup] { backup->join(); });
    waitFor(
            [backup] {
                const QMutexLocker locker(&backup->m_lock);
                return backup->m_wholeAtUs != 0;
            },
            10000);
    // Commanded placements go out at once; other changes (names, streams, fixtures coming and
    // going) with the comparison every 50 ms.
    int number = 0;
    for (const bool commanded : { true, false }) {
        {
            const QMutexLocker locker(&backup->m_lock);
            backup->m_arrivals.clear();
        }
        // One change a millisecond, numbered on, each on the next fixture.
        std::map<int, qint64> changes;
        const int first = number;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        const qint64 startUs = nowUs();
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            // Catches up when a tick comes late, so that the rate holds.
            const int due = first + int((nowUs() - startUs) / 1000);
            while (number < due && number < first + kChangeSeconds * 1000) {
                ++number;
                const qint64 id = 1 + number % kFixtures;
                state[id] = placement(id, number);
                changes.emplace(number, nowUs());
                if (commanded)
                    master.sendPlacement(state[id]);
            }
            if (number >= first + kChangeSeconds * 1000)
                ticker.stop();
        });
        ticker.start();
        waitFor([&] { return !ticker.isActive(); }, (kChangeSeconds + 10) * 1000);
        waitFor(
                [&] {
                    const QMutexLocker locker(&backup->m_lock);
                    return backup->m_arrivals.size() >= changes.size();
                },
                5000);

        std::vector<qint64> latencies;
        {
            const QMutexLocker locker(&backup->m_lock);
            for (const auto &[changeNumber, atUs] : changes) {
                const auto arrival = backup->m_arrivals.find(changeNumber);
                if (arrival != backup->m_arrivals.end())
                    latencies.push_back(arrival->second - atUs);
            }
        }
        std::printf("  %d %s a second for %d s: %zu of %zu arrived; change to copy median "
                    "%.2f ms, p99 %.2f ms, max %.2f ms\n",
                    1000, commanded ? "commanded placements" : "other changes", kChangeSeconds,
                    latencies.size(), changes.size(), percentile(latencies, 0.5),
                    percentile(latencies, 0.99), percentile(latencies, 1.0));
    }

    thread.quit();
    thread.wait();

    std::printf("  master's reading of a fixture pool of %d fixtures: %.2f ms (every 50 ms while "
                "a backup follows)\n",
                kFixtures, poolReadMs());
    return 0;
}
