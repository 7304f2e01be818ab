#include <QHash>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/outputcontrol.h>
#include <libtez/output/testpattern.h>
#include <libtez/streams/stream.h>
#include <libtez/video/videoinput.h>

#include "fixturepackets.h"
#include <support/poolrig.h>
#include <support/idleinput.h>
#include <support/testnetwork.h>
#include <support/udpsink.h>

using namespace Qt::StringLiterals;
using TestSupport::IdleInput;
using namespace MessageCatalog;
using TestSupport::TestNetwork;
using TestSupport::UdpSink;

namespace {

constexpr qsizetype kHeaderSize = 8 + 38; // packet header, data header
constexpr int kFixtures = 4;
// Large enough for the digits of the id pattern.
const QSize kWindow(20, 12);
const qsizetype kPixelBytes = 20 * 12 * 3;

class Commands : public Publisher<Command>
{
public:
    template<Command C>
    void send(const Message<C> &message)
    {
        publish(message);
    }
};

QString addressOf(int fixture)
{
    return u"198.18.0.%1"_s.arg(10 + fixture);
}


// Pixel data that reached the sink for one fixture, in arrival order.
QList<QByteArray> pixelData(const UdpSink &sink, int fixture)
{
    QList<QByteArray> data;
    for (const UdpSink::Datagram &datagram : sink.datagrams()) {
        if (datagram.destination.toString() == addressOf(fixture)
            && datagram.data.size() > kHeaderSize && !(uchar(datagram.data.at(8 + 9)) & 0x80))
            data.append(datagram.data);
    }
    return data;
}

// A solid frame; its fixtures' windows show red 0x40, green 0x50 and this blue.
VideoFrame frameOf(int blue)
{
    VideoFrame frame;
    frame.image = QImage(64, 48, QImage::Format_ARGB32);
    frame.image.fill(qRgb(0x40, 0x50, blue));
    return frame;
}

QByteArray idPattern(int number)
{
    QByteArray pixels(kPixelBytes, '\0');
    TestPattern::paint(TestPattern::Kind::Id, kWindow.width(), kWindow.height(), number,
                       reinterpret_cast<uchar *>(pixels.data()));
    return pixels;
}

QByteArray patternOf(TestPattern::Kind kind)
{
    QByteArray pixels(kPixelBytes, '\0');
    TestPattern::paint(kind, kWindow.width(), kWindow.height(), 0,
                       reinterpret_cast<uchar *>(pixels.data()));
    return pixels;
}

QByteArray solid(uchar red, uchar green, uchar blue)
{
    const char pixel[] = { char(red), char(green), char(blue) };
    return QByteArray(pixel, 3).repeated(kPixelBytes / 3);
}

} // namespace

/// The output controls on the wire: one stream with the pool sending to fixtures on a test
/// network, frames handed in by the test.
class tst_OutputSending : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void blackoutKeepsDatagramsFlowing();
    void ownClockWithoutVideo();
    void lossPatternWhileNoSourceDelivers();

private:
    void deliverFrames(int count);

    std::unique_ptr<TestNetwork> m_network;
    std::unique_ptr<UdpSink> m_sink;
    std::unique_ptr<UdpNetworkThread> m_thread;
    std::unique_ptr<PoolRig> m_rig;
    std::unique_ptr<OutputControl> m_control;
    std::unique_ptr<IdleInput> m_input;
    Stream *m_stream = nullptr; // deletes itself with the input's thread
    Commands m_commands;
    int m_nextFrame = 1;
};

void tst_OutputSending::initTestCase()
{
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, {}, u"lan0"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {}, u"lan0"_s } }),
             qPrintable(m_network->errorString()));
    for (int i = 1; i <= kFixtures; ++i) {
        QVERIFY2(m_network->ip(u"fix"_s, { u"addr"_s, u"add"_s, addressOf(i) + u"/24"_s,
                                           u"dev"_s, u"eth0"_s }),
                 qPrintable(m_network->errorString()));
    }
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_thread = std::make_unique<UdpNetworkThread>();
    m_thread->start();
    QTRY_VERIFY(m_thread->isRunning());
}

void tst_OutputSending::cleanupTestCase()
{
    if (!m_network)
        return;
    m_thread->quit();
    m_thread->wait();
}

void tst_OutputSending::init()
{
    {
        const TestNetwork::Scope scope(*m_network, u"fix"_s);
        m_sink = std::make_unique<UdpSink>(7001);
    }
    QVERIFY2(m_sink->isValid(), qPrintable(m_sink->errorString()));
    m_rig = std::make_unique<PoolRig>(m_thread.get());
    for (int i = 1; i <= kFixtures; ++i)
        FixturePackets::introduce(m_thread.get(), quint64(i), QHostAddress(addressOf(i)), kWindow);
    m_control = std::make_unique<OutputControl>();
    m_input = std::make_unique<IdleInput>();
    m_input->start();
    m_stream = new Stream(m_input.get(), &m_rig->pool(), m_control.get());
    connect(m_stream, &Stream::ownClockChanged, m_control.get(), &OutputControl::setOwnClock);
    QMetaObject::invokeMethod(m_stream, &Stream::start);
    m_nextFrame = 1;
}

void tst_OutputSending::cleanup()
{
    m_input.reset();
    m_control.reset();
    m_rig.reset();
    m_sink.reset();
}

// Frames at about 60 fps, numbered on from the last, each once into the stream's thread.
void tst_OutputSending::deliverFrames(int count)
{
    const int last = m_nextFrame + count;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    connect(&feeder, &QTimer::timeout, this, [this, &feeder, last] {
        const VideoFrame frame = frameOf(m_nextFrame++);
        QMetaObject::invokeMethod(m_stream,
                                  [stream = m_stream, frame] { stream->updateVideoFrame(frame); });
        if (m_nextFrame == last)
            feeder.stop();
    });
    feeder.start(16);
    QTRY_VERIFY_WITH_TIMEOUT(!feeder.isActive(), 10000);
}

// With nothing set every datagram is what the plain path sends; under a blackout the fixtures
// keep getting one datagram per frame, zeros behind the same header.
void tst_OutputSending::blackoutKeepsDatagramsFlowing()
{
    deliverFrames(20);
    QTRY_COMPARE_WITH_TIMEOUT(pixelData(*m_sink, 1).size(), 20, 5000);
    for (int i = 2; i <= kFixtures; ++i)
        QTRY_COMPARE(pixelData(*m_sink, i).size(), 20);
    // Nothing set and no frames: nothing more; the last is byte for byte the plain datagram.
    QTest::qWait(300);
    const QList<QByteArray> plain = pixelData(*m_sink, 1);
    QCOMPARE(plain.size(), 20);
    QCOMPARE(plain.constLast().mid(kHeaderSize), solid(0x40, 0x50, 20));
    QSignalSpy viaNetworkThread(m_thread.get(), &NetworkThreadInterface::transmitFixtureDatagram);
    m_rig->pool().fixture(1)->transmitData(false);
    QCOMPARE(viaNetworkThread.size(), 1);
    QCOMPARE(viaNetworkThread.first().first().value<QNetworkDatagram>().data(), plain.constLast());
    QTRY_COMPARE(pixelData(*m_sink, 1).size(), 21); // that one, written by the network thread

    Message<Command::Output> blackout;
    blackout.payload.setBlackout = true;
    blackout.payload.blackout = true;
    m_commands.send(blackout);
    deliverFrames(30);
    for (int i = 1; i <= kFixtures; ++i) {
        const qsizetype before = i == 1 ? 21 : 20;
        QTRY_VERIFY(pixelData(*m_sink, i).size() >= before + 30);
        const QList<QByteArray> data = pixelData(*m_sink, i);
        for (qsizetype k = before; k < data.size(); ++k) {
            QCOMPARE(data.at(k).first(kHeaderSize), plain.constLast().first(kHeaderSize));
            QCOMPARE(data.at(k).mid(kHeaderSize), QByteArray(kPixelBytes, '\0'));
        }
    }
}

// Without any video, the fixtures' test patterns still reach them on the own clock, and only
// those fixtures: the others have nothing to show. When frames come, they carry the rest. The id
// pattern shows each fixture's place among the stream's fixtures.
void tst_OutputSending::ownClockWithoutVideo()
{
    const auto setTest = [this](qint64 fixture, const QString &pattern) {
        Message<Command::FixtureOutput> test;
        test.payload.fixtureId = fixture;
        test.payload.setTest = true;
        test.payload.test = pattern;
        m_commands.send(test);
    };
    setTest(1, u"red"_s);
    setTest(3, u"id"_s);
    setTest(4, u"id"_s);
    QTRY_VERIFY_WITH_TIMEOUT(pixelData(*m_sink, 1).size() >= 10, 5000);
    for (const QByteArray &data : pixelData(*m_sink, 1)) {
        QCOMPARE(data.mid(kHeaderSize), solid(0xff, 0, 0));
        // No frame was ever seen: the header says so, as before any frame.
        QCOMPARE(data.mid(8 + 32, 4), QByteArray(4, '\xff'));
    }
    QCOMPARE(pixelData(*m_sink, 2).size(), 0);
    QTRY_VERIFY(!pixelData(*m_sink, 4).isEmpty());
    QCOMPARE(pixelData(*m_sink, 3).constFirst().mid(kHeaderSize), idPattern(3));
    QCOMPARE(pixelData(*m_sink, 4).constFirst().mid(kHeaderSize), idPattern(4));
    QVERIFY(idPattern(3) != idPattern(4));

    deliverFrames(30);
    QTRY_COMPARE(pixelData(*m_sink, 2).size(), 30);
    const QList<QByteArray> live = pixelData(*m_sink, 2);
    for (int k = 0; k < 30; ++k)
        QCOMPARE(live.at(k).mid(kHeaderSize), solid(0x40, 0x50, uchar(k + 1)));
    for (const QByteArray &data : pixelData(*m_sink, 1))
        QCOMPARE(data.mid(kHeaderSize), solid(0xff, 0, 0));
}

// A real input whose source never delivers, its loss output the test pattern: every fixture
// gets the loss pattern on the own clock, with nothing set in the output controls.
void tst_OutputSending::lossPatternWhileNoSourceDelivers()
{
    // In place of the idle input and its stream.
    m_input.reset();
    VideoInput input(0);
    input.setSource(u"NOT-LISTED (Nowhere)"_s, true);
    input.setLossOutput(VideoInput::Output::TestPatternOutput);
    // Deletes itself with the input's thread.
    auto *stream = new Stream(&input, &m_rig->pool(), m_control.get());
    input.start();
    QMetaObject::invokeMethod(stream, &Stream::start);

    for (int i = 1; i <= kFixtures; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(pixelData(*m_sink, i).size() >= 5, 5000);
    QCOMPARE(input.output(), VideoInput::Output::TestPatternOutput);
    const QByteArray pattern = patternOf(Stream::kLossPattern);
    QVERIFY(pattern != QByteArray(kPixelBytes, '\0'));
    for (int i = 1; i <= kFixtures; ++i) {
        for (const QByteArray &data : pixelData(*m_sink, i))
            QCOMPARE(data.mid(kHeaderSize), pattern);
    }
}

QTEST_GUILESS_MAIN(tst_OutputSending)
#include "tst_outputsending.moc"
