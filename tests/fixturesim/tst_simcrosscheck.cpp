// The simulator's packets against the library's own parsers and writers: what a simulated
// fixture sends must read back in the library as the fixture it plays, and what the library
// sends must read back in the simulator as what the library meant.

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>

#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixture.h>

#include "framepattern.h"
#include "pixelchecker.h"
#include "simpackets.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Handed to the Fixture objects as the library's own id, and expected back as senderId in the data
// packets they send.
constexpr TezPeerId kPeerId = 0x0200000000a0;

// The last state a fixture published.
class FixtureEvents : public QObject, public Subscriber<Event>
{
public:
    // Subscribes on construction, so the object must exist before serializeState() publishes, or
    // the event is missed.
    FixtureEvents() { subscribe<Event::Fixture>(this, &FixtureEvents::onMessageReceived); }
    void onMessageReceived(const Message<Event::Fixture> &message) { events.append(message); }
    // Kept in order of arrival; the tests wait until the list is non-empty and then read its last
    // entry.
    QList<Message<Event::Fixture>> events;
};

// A fixture with distinct values in its fields, so that a value read from the wrong place shows
// up. The tests change single fields of the returned copy before they build packets from it.
SimFixture simFixture()
{
    SimFixture fixture;
    fixture.id = 0x5a530000c6120064;
    fixture.address = QHostAddress(u"198.18.0.100"_s);
    fixture.mac = { 0x02, 0x00, 0x00, 0x00, 0x01, 0x2c };
    fixture.name = u"Stage left"_s;
    fixture.model = u"Panel 54x36"_s;
    fixture.resolution = QSize(8, 4);
    fixture.x = 100;
    fixture.y = 60;
    fixture.osVersion = 0x01020304;
    fixture.softwareVersion = 0x000900ff;
    return fixture;
}

// Wraps raw bytes as a datagram from the address that simFixture() also writes into its presence
// packet. The sender and the packet's content therefore agree on where the fixture is.
TezPacket received(const QByteArray &datagram)
{
    return TezPacket(QNetworkDatagram(datagram, QHostAddress(u"198.18.0.100"_s), 7000));
}

} // namespace

// Runs both directions of the protocol without a socket. Presence and status packets built by
// SimPackets go into a library Fixture, whose published state is compared with the SimFixture.
// Data packets go the other way: the Fixture sends through m_sender, a signal spy on m_network
// catches the datagram, and SimPackets::parseData() reads it.
class tst_SimCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void presenceReadsBack_data();
    void presenceReadsBack();
    void statusReadsBack_data();
    void statusReadsBack();
    void dataReadsBack_data();
    void dataReadsBack();
    void statusRequestReadsBack();

private:
    // No transport: what the fixture sends reaches transmitFixtureDatagram.
    NetworkThreadInterface m_network { nullptr };
    // Holds a pointer to m_network and so must be declared after it: members are built in order of
    // declaration and destroyed in reverse.
    UdpFrameSender m_sender { &m_network };
};

// The simulator writes the app settings flag into version 1 packets too, so the last row checks
// that the library goes by the version and reads the flag as off.
void tst_SimCrossCheck::presenceReadsBack_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("useAppSettings");
    QTest::newRow("version 2") << '2' << false;
    QTest::newRow("version 2, app settings") << '2' << true;
    QTest::newRow("version 1 ignores the flag") << '1' << true;
}

void tst_SimCrossCheck::presenceReadsBack()
{
    QFETCH(char, version);
    QFETCH(bool, useAppSettings);
    SimFixture sim = simFixture();
    sim.useAppSettings = useAppSettings;

    const TezPacket packet = received(SimPackets::presencePacket(sim, version));
    QVERIFY(packet.isValid());
    QCOMPARE(packet.type(), TezPacket::PacketType::Presence);

    FixtureEvents events;
    // Built with the simulated fixture's id, so that packets and object speak of the same fixture.
    Fixture fixture(nullptr, sim.id, &m_sender, kPeerId);
    fixture.parsePresence(packet);
    fixture.serializeState();
    // Runs the event loop until the published state has arrived, and fails after the macro's
    // timeout if it does not come.
    QTRY_VERIFY(!events.events.isEmpty());
    const auto &p = events.events.constLast().payload;
    QCOMPARE(quint64(p.fixtureId), sim.id);
    QCOMPARE(p.ipAddress, sim.address.toString());
    QCOMPARE(p.name, sim.name);
    QCOMPARE(p.presenceText, sim.model);
    QCOMPARE(p.mac, u"02:00:00:00:01:2c"_s);
    QCOMPARE(p.useAppSettings, useAppSettings && version == '2');
    // The expected text comes from the library's own decoder, so this checks that the right number
    // arrives, not how it is formatted. The OS and software versions differ, which would reveal a
    // swap. Version 1 must leave both empty.
    QCOMPARE(p.osVersion, version == '2' ? Fixture::decodeSoftwareVersion(sim.osVersion) : QString());
    QCOMPARE(p.softwareVersion,
             version == '2' ? Fixture::decodeSoftwareVersion(sim.softwareVersion) : QString());
}

// The zooms 1, 2 and 0.5 are exact in the packet's steps of 1/1024 (codes 1024, 2048 and 512), so
// the test can compare them directly. A zoom that is not a multiple of 1/1024 would come back
// changed.
void tst_SimCrossCheck::statusReadsBack_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<int>("stream");
    QTest::newRow("absolute, upright") << true << 0.0f << 1.0f << 0;
    QTest::newRow("absolute, 37 degrees, zoom 2, stream 3") << true << 37.0f << 2.0f << 3;
    QTest::newRow("relative, -90 degrees") << false << -90.0f << 1.0f << 1;
    QTest::newRow("relative, 359.5 degrees, zoom 0.5") << false << 359.5f << 0.5f << 2;
}

void tst_SimCrossCheck::statusReadsBack()
{
    QFETCH(bool, absolute);
    QFETCH(float, rotation);
    QFETCH(float, zoom);
    QFETCH(int, stream);
    SimFixture sim = simFixture();
    sim.absolute = absolute;
    // Relative positions span 0 to 65535 across the frame: 0.25 x 65535 = 16383.75 rounds to
    // 16384, and 0.75 x 65535 = 49151.25 to 49151.
    if (!absolute) {
        sim.x = 16384; // a quarter of the frame
        sim.y = 49151;
    }
    sim.rotationCode = SimPackets::rotationCode(rotation);
    sim.zoomCode = SimPackets::zoomCode(zoom);
    sim.streamIndex = quint8(stream);

    const TezPacket packet = received(SimPackets::statusPacket(sim, 7));
    QVERIFY(packet.isValid());
    QCOMPARE(packet.type(), TezPacket::PacketType::Status);

    FixtureEvents events;
    Fixture fixture(nullptr, sim.id, &m_sender, kPeerId);
    fixture.parsePresence(received(SimPackets::presencePacket(sim)));
    fixture.parseStatus(packet);
    QVERIFY(fixture.statusReceived());
    QCOMPARE(fixture.streamIndex(), sim.streamIndex);
    fixture.serializeState();
    QTRY_VERIFY(!events.events.isEmpty());
    const auto &p = events.events.constLast().payload;
    QCOMPARE(p.resolution, sim.resolution);
    QCOMPARE(p.streamIndex, qint8(stream));
    // The reported position is the raw 16-bit pair in both modes; a relative one is not scaled to
    // pixels here.
    QCOMPARE(p.reportedSettings.position, QPoint(sim.x, sim.y));
    QCOMPARE(p.reportedSettings.zoom, zoom);
    QCOMPARE(p.reportedSettings.rotation, SimPackets::rotationDegrees(sim.rotationCode));
    // One step of the rotation code is 360 / 32767, about 0.011 degrees, and the encoder drops the
    // fraction of a step. The tolerance of 0.02 leaves room for that loss but not for two steps.
    QVERIFY(qAbs(p.reportedSettings.rotation - rotation) < 0.02f);
    // The test makes no settings on the library's side, so the fixture's settings must equal the
    // ones it reported.
    QCOMPARE(p.fixtureSettings, p.reportedSettings);
}

// The frame is 64 x 48 and the window 8 x 4. Position 56, 42 puts the window's first pixel at 60,
// 46, so 4 columns of 2 rows lie inside and the other 24 pixels must be black.
void tst_SimCrossCheck::dataReadsBack_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<float>("rotation");
    QTest::newRow("inside the frame") << QPoint(10, 6) << 0.0f;
    QTest::newRow("over the right and bottom edges") << QPoint(56, 42) << 0.0f;
    QTest::newRow("turned 37 degrees") << QPoint(20, 10) << 37.0f;
}

void tst_SimCrossCheck::dataReadsBack()
{
    QFETCH(QPoint, position);
    QFETCH(float, rotation);
    SimFixture sim = simFixture();
    sim.x = quint16(position.x());
    sim.y = quint16(position.y());
    sim.rotationCode = SimPackets::rotationCode(rotation);

    Fixture fixture(nullptr, sim.id, &m_sender, kPeerId);
    fixture.parsePresence(received(SimPackets::presencePacket(sim)));
    // The 42 is the status packet's sequence number, which the library must echo in the data
    // packet it sends next.
    fixture.parseStatus(received(SimPackets::statusPacket(sim, 42)));
    const QSize frameSize(64, 48);
    VideoFrame frame;
    // Drawn by a different function than PixelChecker's pattern A; the check at the end passes
    // only if both produce the same picture.
    frame.image = patternA(frameSize.width(), frameSize.height());
    fixture.processVideoFrame(frame);

    // Must be set up before transmitData(), since a spy records just the signals emitted after its
    // creation.
    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitFixtureDatagram);
    fixture.transmitData(false);
    QCOMPARE(sent.size(), 1);
    // The first emission's first argument is the datagram.
    const QNetworkDatagram datagram = sent.first().first().value<QNetworkDatagram>();
    QCOMPARE(datagram.destinationAddress(), sim.address);

    const QByteArray bytes = datagram.data();
    const std::optional<SimPackets::DataPacket> data = SimPackets::parseData(bytes);
    QVERIFY(data);
    QCOMPARE(data->senderId, kPeerId);
    QVERIFY(!data->statusRequest);
    QCOMPARE(data->x, sim.x);
    QCOMPARE(data->y, sim.y);
    QCOMPARE(data->rotationCode, sim.rotationCode);
    QCOMPARE(data->sequence, quint16(42));
    QCOMPARE(data->frameWidth, quint16(frameSize.width()));
    QCOMPARE(data->frameHeight, quint16(frameSize.height()));
    QCOMPARE(data->pixels.toByteArray(), fixture.pixels());
    QCOMPARE(data->pixels.size(), qsizetype(3 * sim.resolution.width() * sim.resolution.height()));
    // A turned window would give the verdict Unchecked, so for it the comparison with the
    // library's own pixels above has to do.
    if (rotation == 0.0f) {
        // The simulator's check sees the window of pattern a that the library cut out.
        const PixelChecker checker(PixelChecker::Mode::PatternA);
        const PixelChecker::Result result = checker.check(*data, true, sim.resolution);
        QCOMPARE(result.verdict, PixelChecker::Verdict::MatchesA);
        QCOMPARE(result.wrongPixels, 0);
    }
}

// The library has seen a presence packet but neither a status nor a video frame. A status request
// must go out all the same, and without pixels.
void tst_SimCrossCheck::statusRequestReadsBack()
{
    const SimFixture sim = simFixture();
    Fixture fixture(nullptr, sim.id, &m_sender, kPeerId);
    fixture.parsePresence(received(SimPackets::presencePacket(sim)));

    QSignalSpy sent(&m_network, &NetworkThreadInterface::transmitFixtureDatagram);
    fixture.transmitData(true);
    QCOMPARE(sent.size(), 1);
    const std::optional<SimPackets::DataPacket> data
        = SimPackets::parseData(sent.first().first().value<QNetworkDatagram>().data());
    QVERIFY(data);
    QVERIFY(data->statusRequest);
    QCOMPARE(data->senderId, kPeerId);
    QVERIFY(data->pixels.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SimCrossCheck)
#include "tst_simcrosscheck.moc"
