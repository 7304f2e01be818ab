#include <QHash>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <libtez/network/datagramsender.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/framejobpool.h>

#include <support/poolrig.h>
#include <support/testnetwork.h>
#include <support/udpsink.h>

#include "fixturepackets.h"

using namespace Qt::StringLiterals;
using TestSupport::TestNetwork;
using TestSupport::UdpSink;

namespace {

constexpr qsizetype kPixelsOffset = 8 + 38; // packet header, data header

// Frame number k, told by the blue of every pixel.
VideoFrame numberedFrame(int k)
{
    VideoFrame frame;
    frame.image = QImage(64, 48, QImage::Format_ARGB32);
    frame.image.fill(qRgb(0x40, 0x50, k % 256));
    return frame;
}

// The window of every fixture but the one made larger on purpose.
constexpr QSize kWindow(8, 4);

// Pixel data that reached the sink, per destination, in arrival order (status requests of the
// fixtures' own timers left out).
QHash<QString, QList<QByteArray>> pixelDataByDestination(const UdpSink &sink)
{
    QHash<QString, QList<QByteArray>> byDestination;
    for (const UdpSink::Datagram &datagram : sink.datagrams()) {
        if (datagram.data.size() > kPixelsOffset && !(uchar(datagram.data.at(8 + 9)) & 0x80))
            byDestination[datagram.destination.toString()].append(datagram.data);
    }
    return byDestination;
}

// Whether count destinations have each received at least frames pixel datagrams.
bool everyFixtureGot(const UdpSink &sink, qsizetype count, int frames)
{
    const auto received = pixelDataByDestination(sink);
    for (const QList<QByteArray> &data : received) {
        if (data.size() < frames)
            return false;
    }
    return received.size() == count;
}

// Runs frames through the pool as a stream does: the next frame only once the jobs are done.
void runFrames(FixturePool &pool, int frames)
{
    FrameJobPool workers;
    for (int k = 0; k < frames; ++k) {
        pool.consumeFrame(workers, numberedFrame(k));
        workers.waitForJobs();
    }
}

} // namespace

/// The frame path with the transport running: every pool thread writes its fixtures' pixel
/// data through a socket of its own, on a test network.
class tst_FrameSending : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void framesNeverOvertake();
    void unresolvedFixtureCostsOthersNothing();

private:
    // A receiver on the fixtures' host, at the data port.
    std::unique_ptr<UdpSink> fixtureSink() const;

    std::unique_ptr<TestNetwork> m_network;
    std::unique_ptr<UdpNetworkThread> m_thread;
};

std::unique_ptr<UdpSink> tst_FrameSending::fixtureSink() const
{
    const TestNetwork::Scope scope(*m_network, u"fix"_s);
    return std::make_unique<UdpSink>(7001);
}

void tst_FrameSending::initTestCase()
{
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {}, u"lan0"_s } }),
             qPrintable(m_network->errorString()));
    // One host plays every fixture, each at an address of its own.
    for (int i = 10; i < 50; ++i) {
        QVERIFY2(m_network->ip(u"fix"_s, { u"addr"_s, u"add"_s, u"198.18.0.%1/24"_s.arg(i),
                                           u"dev"_s, u"eth0"_s }),
                 qPrintable(m_network->errorString()));
    }
    // For good, before anything of the library exists: its sockets and threads are made here.
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_thread = std::make_unique<UdpNetworkThread>();
    m_thread->start();
    QTRY_VERIFY(m_thread->isRunning());
}

void tst_FrameSending::cleanupTestCase()
{
    if (!m_network)
        return;
    m_thread->quit();
    m_thread->wait();
}

// Frames follow each other as fast as the pool can go, with fixtures handled by whichever
// thread is free: each fixture still gets every frame once, in order, byte for byte what the
// network thread's path would have sent.
void tst_FrameSending::framesNeverOvertake()
{
    const std::unique_ptr<UdpSink> sink = fixtureSink();
    QVERIFY2(sink->isValid(), qPrintable(sink->errorString()));

    constexpr int kFixtures = 40;
    constexpr int kFrames = 150;
    const PoolRig rig(m_thread.get());
    FixturePool &pool = rig.pool();
    for (int i = 0; i < kFixtures; ++i)
        FixturePackets::introduce(rig.network(), quint64(i + 1),
                                  QHostAddress(u"198.18.0.%1"_s.arg(10 + i)), kWindow);
    runFrames(pool, kFrames);

    QTRY_VERIFY_WITH_TIMEOUT(everyFixtureGot(*sink, kFixtures, kFrames), 10000);
    const auto received = pixelDataByDestination(*sink);
    for (auto it = received.cbegin(); it != received.cend(); ++it) {
        QCOMPARE(it->size(), kFrames);
        for (int k = 0; k < kFrames; ++k) {
            // Blue of the first pixel: the frame number.
            QCOMPARE(uchar(it->at(k).at(kPixelsOffset + 2)), uchar(k % 256));
        }
    }

    // The same bytes as the network thread's path writes for the same fixture and frame.
    QSignalSpy viaNetworkThread(rig.network(), &NetworkThreadInterface::transmitFixtureDatagram);
    pool.fixture(1)->transmitData(false);
    QCOMPARE(viaNetworkThread.size(), 1);
    QCOMPARE(viaNetworkThread.first().first().value<QNetworkDatagram>().data(),
             received.value(u"198.18.0.10"_s).constLast());
}

// A fixture that answered once but whose address no longer resolves: its datagrams wait in the
// kernel for an answer that never comes. The other fixtures' frames all arrive regardless.
void tst_FrameSending::unresolvedFixtureCostsOthersNothing()
{
    const std::unique_ptr<UdpSink> sink = fixtureSink();
    QVERIFY2(sink->isValid(), qPrintable(sink->errorString()));

    constexpr int kFixtures = 16;
    constexpr int kFrames = 120;
    const PoolRig rig(m_thread.get());
    FixturePool &pool = rig.pool();
    // Nobody owns 198.18.0.250; its windows are as large as a datagram allows.
    FixturePackets::introduce(rig.network(), 1, QHostAddress(u"198.18.0.250"_s), QSize(120, 60));
    for (int i = 0; i < kFixtures; ++i)
        FixturePackets::introduce(rig.network(), quint64(i + 2),
                                  QHostAddress(u"198.18.0.%1"_s.arg(10 + i)), kWindow);
    runFrames(pool, kFrames);

    QTRY_VERIFY_WITH_TIMEOUT(everyFixtureGot(*sink, kFixtures, kFrames), 10000);
    const auto received = pixelDataByDestination(*sink);
    QVERIFY(!received.contains(u"198.18.0.250"_s));
    for (const QList<QByteArray> &data : received)
        QCOMPARE(data.size(), kFrames);
}

QTEST_GUILESS_MAIN(tst_FrameSending)
#include "tst_framesending.moc"
