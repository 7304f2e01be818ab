#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <tuple>

#include <memory>

#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/framejobpool.h>

#include <support/poolrig.h>
#include <support/testnetwork.h>
#include <support/udpsink.h>

#include "fixturepackets.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::TestNetwork;
using TestSupport::UdpSink;
using Statistics = MessagePayload<Event::FixtureStatistics>;

namespace {

const QHostAddress kSimulated(u"198.18.0.2"_s);
const QHostAddress kSecondSimulated(u"198.18.0.3"_s);
const QString kControllerMac = u"02:00:00:00:01:01"_s;
const QString kSimulatedMac = u"02:00:00:00:01:02"_s;

// The last statistics each fixture published.
class StatisticsEvents : public QObject, public Subscriber<Event>
{
public:
    StatisticsEvents() { subscribe<Event::FixtureStatistics>(this, &StatisticsEvents::onEvent); }
    void onEvent(const Message<Event::FixtureStatistics> &message)
    {
        last[quint64(message.payload.fixtureId)] = message.payload;
    }
    QHash<quint64, Statistics> last;
};

// Runs the event loop until done() holds (looked at every 20 ms) or timeoutMs have passed. Not
// QTRY_VERIFY: its waits sleep between turns of the event loop, so a status packet that arrives
// during a sleep would be taken up to 10 ms late and counted in the round trip.
bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

void hear(NetworkThreadInterface *network, quint64 id, const QHostAddress &address)
{
    FixturePackets::Presence presence;
    presence.id = id;
    presence.ipv4 = FixturePackets::ipv4Bytes(address);
    Q_EMIT network->gotPresencePacket(presence.packet());
}

} // namespace

/// What the controller measures of its fixtures, on a test network: the round trip of status
/// requests to the simulator, which answers as late as it is told, and the pixel datagrams the
/// system takes and refuses.
class tst_FixtureStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void pixelDatagrams();

private:
    std::unique_ptr<TestNetwork> m_network;
    std::unique_ptr<UdpNetworkThread> m_thread;
};

void tst_FixtureStatistics::initTestCase()
{
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({{u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, kControllerMac, u"lan0"_s},
                 {u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, kSimulatedMac, u"lan0"_s}}),
        qPrintable(m_network->errorString()));
    // Each host knows the other's hardware address from the start, so that no round trip
    // includes an address resolution.
    QVERIFY2(
        m_network->ip(u"fix"_s,
            {u"addr"_s, u"add"_s, kSecondSimulated.toString() + u"/24"_s, u"dev"_s, u"eth0"_s}),
        qPrintable(m_network->errorString()));
    for (const auto &[host, address, mac] :
        {std::tuple(u"ctl"_s, kSimulated.toString(), kSimulatedMac),
            std::tuple(u"ctl"_s, kSecondSimulated.toString(), kSimulatedMac),
            std::tuple(u"fix"_s, u"198.18.0.1"_s, kControllerMac)}) {
        QVERIFY2(m_network->ip(host,
                     {u"neigh"_s, u"replace"_s, address, u"lladdr"_s, mac, u"dev"_s, u"eth0"_s,
                         u"nud"_s, u"permanent"_s}),
            qPrintable(m_network->errorString()));
    }
    // For good, before anything of the library exists: its sockets and threads are made here.
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_thread = std::make_unique<UdpNetworkThread>();
    m_thread->start();
    QTRY_VERIFY(m_thread->isRunning());
}

void tst_FixtureStatistics::cleanupTestCase()
{
    if (!m_network)
        return;
    m_thread->quit();
    m_thread->wait();
}

void tst_FixtureStatistics::roundTrip_data()
{
    QTest::addColumn<int>("delayMs"); // -1: never answers

    QTest::newRow("answers 5 ms late") << 5;
    QTest::newRow("answers 20 ms late") << 20;
    QTest::newRow("answers 50 ms late") << 50;
    QTest::newRow("never answers") << -1;
}

// Two fixtures of their own simulators, polled twice a second as fixtures that get no frames
// are: one answers at once, the other as late as the row says. The first one's round trip is
// what the controller and the network add (about 2 ms here, one of it the receive path's
// batching); the other's is more by the delay, within 2 ms, and never less than the delay. Their
// requests are all answered. One that never answers has no round trip, and its requests count as
// unanswered. Both at once, so that whatever else the machine does costs both alike.
void tst_FixtureStatistics::roundTrip()
{
    QFETCH(int, delayMs);
    constexpr quint64 kPrompt = 0x5a53000000000001;
    constexpr quint64 kLate = 0x5a53000000000002;
    const bool answers = delayMs >= 0;

    const QStringList lateOptions = answers
        ? QStringList {u"--status-delay"_s, QString::number(delayMs)}
        : QStringList {u"--mute-status"_s, u"0"_s};
    std::unique_ptr<QProcess> simulators[] = {
        m_network->start(u"fix"_s, QStringLiteral(TEZFIXTURESIM_PATH),
            {u"--no-presence"_s, u"--address"_s, kSimulated.toString(), u"--id-base"_s,
                QString::number(kPrompt)}),
        m_network->start(u"fix"_s, QStringLiteral(TEZFIXTURESIM_PATH),
            QStringList {u"--no-presence"_s, u"--address"_s, kSecondSimulated.toString(),
                u"--id-base"_s, QString::number(kLate)}
                + lateOptions),
    };
    const auto stopSimulators = qScopeGuard([&simulators] {
        for (const std::unique_ptr<QProcess> &simulator : simulators) {
            if (!simulator)
                continue;
            simulator->kill();
            simulator->waitForFinished();
        }
    });
    for (const std::unique_ptr<QProcess> &simulator : simulators) {
        QVERIFY(simulator && simulator->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(simulator->canReadLine(), 10000); // its start line: bound
    }

    const PoolRig rig(m_thread.get());
    const StatisticsEvents events;
    // Heard twice: announced whether they answer or not.
    for (int i = 0; i < 2; ++i) {
        hear(rig.network(), kPrompt, kSimulated);
        hear(rig.network(), kLate, kSecondSimulated);
    }
    constexpr int kSamples = 8;
    const auto measured = [&] {
        const Statistics late = events.last.value(kLate);
        return events.last.value(kPrompt).roundTripSamples >= kSamples
            && (answers ? late.roundTripSamples >= kSamples : late.statusRequestsUnanswered >= 2);
    };
    QVERIFY(runUntil(measured, 20000));

    Statistics prompt = events.last.value(kPrompt);
    Statistics late = events.last.value(kLate);
    QCOMPARE(prompt.statusRequestsUnanswered, 0);
    QVERIFY(late.statusRequestsSent >= 2);
    if (!answers) {
        QCOMPARE(late.roundTripSamples, 0);
        QCOMPARE(late.roundTripMeanMs, 0.0);
        QVERIFY(late.statusRequestsUnanswered <= late.statusRequestsSent);
        return;
    }
    // Within 2 ms, and within what the scatter of the samples makes of the two means. A machine
    // busy with other work delays some answers by far more than that, and the meter counts them:
    // such a sample leaves the meter's window with later ones, so the bounds are waited for while
    // the window slides on. A meter that measures wrongly never meets them.
    QString outside;
    const auto withinBounds = [&] {
        prompt = events.last.value(kPrompt);
        late = events.last.value(kLate);
        const double added = late.roundTripMeanMs - prompt.roundTripMeanMs;
        const double scatter
            = std::sqrt((std::pow(late.roundTripDeviationMs, 2) / late.roundTripSamples)
                + (std::pow(prompt.roundTripDeviationMs, 2) / prompt.roundTripSamples));
        outside = u"at once %1 ms, late %2 ms: %3 ms more, scatter %4 ms"_s
                      .arg(prompt.roundTripMeanMs)
                      .arg(late.roundTripMeanMs)
                      .arg(added)
                      .arg(scatter);
        return prompt.roundTripMeanMs < 10.0 && late.roundTripMeanMs >= delayMs - 0.5
            && std::abs(added - delayMs) <= 2.0 + 2 * scatter;
    };
    QVERIFY2(runUntil(withinBounds, 30000), qPrintable(outside));
    qInfo("round trips: %s", qPrintable(outside));
    QCOMPARE(late.statusRequestsUnanswered, 0);
}

// Frames to a fixture whose data the system takes, and to one at the limited broadcast address,
// to which a socket without the broadcast option may not send: one rate each, the other 0.
void tst_FixtureStatistics::pixelDatagrams()
{
    std::unique_ptr<UdpSink> sink;
    {
        const TestNetwork::Scope scope(*m_network, u"fix"_s);
        sink = std::make_unique<UdpSink>(7001, QString(), QHostAddress(), false);
    }
    QVERIFY2(sink->isValid(), qPrintable(sink->errorString()));

    const PoolRig rig(m_thread.get());
    FixturePool &pool = rig.pool();
    const StatisticsEvents events;
    NetworkThreadInterface *network = rig.network();
    const QHostAddress refused(QHostAddress::Broadcast);
    for (const auto &[id, address] :
        {std::pair(quint64(1), kSimulated), std::pair(quint64(2), refused)}) {
        hear(network, id, address);
        FixturePackets::Status status;
        status.id = id;
        Q_EMIT network->gotStatusPacket(status.packet());
    }

    FrameJobPool workers;
    VideoFrame frame;
    frame.image = QImage(64, 48, QImage::Format_ARGB32);
    frame.image.fill(Qt::gray);
    // A frame per look, about 20 a second, until both fixtures have a second's rate.
    const auto rated = [&] {
        pool.consumeFrame(workers, frame);
        workers.waitForJobs();
        return events.last.value(1).datagramsWrittenPerSecond > 5.0
            && events.last.value(2).datagramsFailedPerSecond > 5.0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rated(), 10000);
    QCOMPARE(events.last.value(1).datagramsFailedPerSecond, 0.0);
    QCOMPARE(events.last.value(2).datagramsWrittenPerSecond, 0.0);
    QVERIFY(pool.fixture(1)->datagramsWritten() > 0);
    QCOMPARE(pool.fixture(2)->datagramsWritten(), 0);
    QVERIFY(sink->count() > 0);
}

QTEST_GUILESS_MAIN(tst_FixtureStatistics)
#include "tst_fixturestatistics.moc"
