/*
 * Drives a Fixture with hand-built presence and status packets, placement commands and video
 * frames, and checks what comes out of it. Results show in three places: events published to a
 * subscriber, the fixture's own signals, and datagrams handed to the network object, which a spy
 * records instead of a socket. Presence supplies address, name and flags, and status supplies
 * window size and placement, so tests that expect datagrams feed those packets first. Probes are
 * created at the point from which output counts, because they see nothing sent earlier. Byte
 * offsets and codes are spelled out in the tests, which makes them a check of the wire format too.
 */
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixture.h>

#include "fixturepackets.h"
#include "framepattern.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using namespace std::chrono_literals;
using FixturePackets::Presence;
using FixturePackets::Status;

namespace {

// Each byte differs, so a swapped or truncated id cannot pass by chance. The top bit is clear, so
// the value stays positive in the qint64 fields of the messages, and its hex digits reappear in
// the warning texts that the tests match.
constexpr TezFixtureId kId = 0x1122334455667788;
// Opens each payload as a little-endian 64-bit number: 0f 0e 0d 0c 0b 0a 00 00.
constexpr TezPeerId kPeerId = 0x0a0b0c0d0e0f;

// Collects the fixture events published while it exists. It is not connected to a particular
// fixture, so where a test creates it decides which events count. The tests read the list straight
// after the call under test without running an event loop, so they depend on synchronous delivery.
class FixtureEvents : public QObject, public Subscriber<Event>
{
public:
    FixtureEvents() { subscribe<Event::Fixture>(this, &FixtureEvents::onMessageReceived); }
    void onMessageReceived(const Message<Event::Fixture> &message) { events.append(message); }
    QList<Message<Event::Fixture>> events;
};

// A placement command as the pool hands it on.
Message<Command::Fixture> placement(TezFixtureId id, qint32 action, QPoint position,
                                    float rotation, bool highlight)
{
    // Fields not set here, such as the zoom, keep the defaults of the message type.
    Message<Command::Fixture> message;
    message.header.action = action;
    message.payload.fixtureId = qint64(id);
    message.payload.highlighted = highlight;
    message.payload.appSettings.position = position;
    message.payload.appSettings.rotation = rotation;
    return message;
}

// What a fixture sent: the datagrams handed to the network thread.
class Sent
{
public:
    // The spy records from here on, so creating this after the setup packets keeps their datagrams
    // out of the counts.
    explicit Sent(NetworkThreadInterface *network)
        : m_spy(network, &NetworkThreadInterface::transmitFixtureDatagram)
    {
    }
    int size() const { return int(m_spy.size()); }
    QNetworkDatagram at(int i) const { return m_spy.at(i).first().value<QNetworkDatagram>(); }
    // Drops the 8-byte tag at the front of the datagram. Offsets used in the tests count from
    // here, so payload byte 9 is datagram byte 17. A datagram shorter than the tag would break the
    // precondition of sliced().
    QByteArray payload(int i) const { return at(i).data().sliced(8); }
    void clear() { m_spy.clear(); }

private:
    QSignalSpy m_spy;
};

// Sets the image alone; the other members of the frame keep their defaults.
VideoFrame frameOf(const QImage &image)
{
    VideoFrame frame;
    frame.image = image;
    return frame;
}

// Reads through a pointer without a bounds check, so the caller has to know that offset + 1 lies
// inside the array.
quint16 u16(const QByteArray &bytes, qsizetype offset)
{
    return qFromLittleEndian<quint16>(bytes.constData() + offset);
}

} // namespace

// Each test builds its own Fixture, so names, addresses, timers and counters do not carry over
// between tests or data rows. What they share is the network object and the sender below.
class tst_Fixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void presence_data();
    void presence();
    void firstPresenceAnnouncesAddress();
    void decodeSoftwareVersion_data();
    void decodeSoftwareVersion();
    void status_data();
    void status();
    void identicalStatusIsQuiet_data();
    void identicalStatusIsQuiet();
    void settingsCommand_data();
    void settingsCommand();
    void placementHold_data();
    void placementHold();
    void statusRequestLayout();
    void pixelData_data();
    void pixelData();
    void windowSizeLimit_data();
    void windowSizeLimit();
    void framesWithoutPixels_data();
    void framesWithoutPixels();
    void addressConflict_data();
    void addressConflict();
    void pollingAndTimeout();

private:
    // No transport: what the fixtures send reaches transmitFixtureDatagram.
    NetworkThreadInterface m_network { nullptr };
    // Holds a pointer to m_network and therefore has to stay declared after it: members are
    // constructed in declaration order and destroyed in reverse.
    UdpFrameSender m_sender { &m_network };
};

void tst_Fixture::initTestCase()
{
    // firstPresenceAnnouncesAddress() expects a debug message. With the category switched off it
    // would not be emitted, and QTest fails a test whose ignored message does not arrive.
    QLoggingCategory::setFilterRules(u"libtez.fixture.debug=true"_s);
}

void tst_Fixture::presence_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<char>("version");
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<QString>("expectedName");
    QTest::addColumn<bool>("useAppSettings");
    QTest::addColumn<QString>("osVersion");

    const QByteArray full(128, 'n');
    QTest::newRow("version 1 ignores flags and versions")
            << QByteArray("wall") << '1' << quint8(1) << u"wall"_s << false << QString();
    QTest::newRow("version 2 reads them")
            << QByteArray("wall") << '2' << quint8(1) << u"wall"_s << true << u"1.2.3-rc.4"_s;
    // The name field holds 128 bytes, so a name that fills it leaves no room for a zero; the
    // parser has to stop at the end of the field as well as at a terminator.
    QTest::newRow("128-byte name without terminator")
            << full << '2' << quint8(0) << QString(128, u'n') << false << u"1.2.3-rc.4"_s;
    // The explicit length 5 keeps the embedded zero and the bytes after it; without it the array
    // would end at "ab" and the row would test nothing new.
    QTest::newRow("bytes after the terminator are ignored")
            << QByteArray("ab\0cd", 5) << '2' << quint8(0) << u"ab"_s << false << u"1.2.3-rc.4"_s;
}

void tst_Fixture::presence()
{
    QFETCH(QByteArray, name);
    QFETCH(char, version);
    QFETCH(quint8, flags);
    QFETCH(QString, expectedName);
    QFETCH(bool, useAppSettings);
    QFETCH(QString, osVersion);

    FixtureEvents sink;
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    Presence presence;
    presence.name = name;
    presence.version = version;
    presence.flags = flags;
    presence.osVersion = 0x01020304; // bytes 4, 3, 2, 1 on the wire
    // Decodes to 2.10.0-beta: 0x02, 0x0a and 0x00 are the three numbers and 0xfd marks a beta. A
    // version 1 packet carries the same bytes, but its text has to stay empty.
    presence.softwareVersion = 0x020a00fd;
    fixture.parsePresence(presence.packet());
    // parsePresence() publishes nothing by itself, so the state has to be asked for; the single
    // event expected below is this one. A changed status, in contrast, is published by
    // parseStatus().
    fixture.serializeState();

    QCOMPARE(sink.events.size(), 1);
    const auto &p = sink.events.first().payload;
    QCOMPARE(p.fixtureId, qint64(kId));
    QCOMPARE(p.name, expectedName);
    QCOMPARE(p.presenceText, u"second"_s);
    QCOMPARE(p.mac, u"aa:bb:cc:01:02:03"_s);
    QCOMPARE(p.ipAddress, u"10.0.0.7"_s);
    QCOMPARE(p.ipv6Address, u"fe80::1"_s);
    QCOMPARE(p.presenceByte, qint8(0x5a));
    QCOMPARE(p.hardwareBytes, QByteArray("\x10\x20\x30\x40\x50\x60", 6));
    QCOMPARE(p.presenceValue, qint64(0x0102030405060708));
    QCOMPARE(p.useAppSettings, useAppSettings);
    QCOMPARE(p.osVersion, osVersion);
    QCOMPARE(p.softwareVersion, version == '1' ? QString() : u"2.10.0-beta"_s);
    QCOMPARE(p.presenceTimedOut, false);
    // An invalid size stands for "not known yet": sizes come with a status packet, and none has
    // been parsed here.
    QCOMPARE(p.reservedSize, QSize(-1, -1));
    QCOMPARE(p.resolution, QSize(-1, -1));
}

void tst_Fixture::firstPresenceAnnouncesAddress()
{
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    QSignalSpy moved(&fixture, &Fixture::addressChanged);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"^New address for fixture"_s));
    fixture.parsePresence(Presence().packet());
    fixture.parsePresence(Presence().packet());
    QCOMPARE(moved.size(), 1);
    QCOMPARE(moved.first().at(0).value<QHostAddress>(), QHostAddress(u"10.0.0.7"_s));
    // The second argument is the other address, IPv6 by its absence from this test's expectations
    // or not, and it has to be null on a first announcement.
    QVERIFY(moved.first().at(1).value<QHostAddress>().isNull());
}

void tst_Fixture::decodeSoftwareVersion_data()
{
    QTest::addColumn<quint32>("code");
    QTest::addColumn<QString>("text");
    // One byte for each number from the top, then a low byte for the kind: 0xff is a release, 0xfe
    // an alpha, 0xfd a beta. A small value such as 5 is the number of a release candidate, giving
    // "-rc.5".
    QTest::newRow("release") << 0x010203ffu << u"1.2.3"_s;
    QTest::newRow("beta") << 0x020a00fdu << u"2.10.0-beta"_s;
    QTest::newRow("alpha") << 0x000501feu << u"0.5.1-alpha"_s;
    QTest::newRow("release candidate") << 0x01000005u << u"1.0.0-rc.5"_s;
}

void tst_Fixture::decodeSoftwareVersion()
{
    QFETCH(quint32, code);
    QFETCH(QString, text);
    QCOMPARE(Fixture::decodeSoftwareVersion(code), text);
}

void tst_Fixture::status_data()
{
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<quint16>("rotationCode");
    QTest::addColumn<quint16>("zoomCode");
    QTest::addColumn<int>("streamIndex");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<float>("zoom");

    // The low bits of the flags carry the stream index, so 0x13 gives 3; bit 0x10 is not part of
    // it. Code 32767 is the zero point of the rotation and 1024 is a zoom of 1.
    QTest::newRow("flags 0x13, neutral codes") << quint8(0x13) << quint16(32767) << quint16(1024) << 3 << 0.0f << 1.0f;
    // 40958 lies 8191 steps above the zero point, and 8191 / 91.01945 is about 89.99 degrees. The
    // expectation repeats the division instead of saying 90 because the code cannot express
    // exactly 90.
    QTest::newRow("quarter turn, double zoom") << quint8(0x01) << quint16(40958) << quint16(2048) << 1 << ((40958.0f - 32767.0f) / 91.01945f) << 2.0f;
    // Code 0 is 32767 steps below the zero point, about -360 degrees, so the rotation has to be
    // computed with a sign although the code is unsigned.
    QTest::newRow("lowest code") << quint8(0x00) << quint16(0) << quint16(0) << 0 << (-32767.0f / 91.01945f) << 0.0f;
}

void tst_Fixture::status()
{
    QFETCH(quint8, flags);
    QFETCH(quint16, rotationCode);
    QFETCH(quint16, zoomCode);
    QFETCH(int, streamIndex);
    QFETCH(float, rotation);
    QFETCH(float, zoom);

    FixtureEvents sink;
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    Status status;
    status.flags = flags;
    status.rotationCode = rotationCode;
    status.zoomCode = zoomCode;
    // The largest 16-bit value: read as a signed number it would come out as -1.
    status.x = 65535;
    status.y = 7;
    fixture.parseStatus(status.packet());

    QCOMPARE(sink.events.size(), 1);
    const auto &p = sink.events.first().payload;
    QCOMPARE(int(p.streamIndex), streamIndex);
    QCOMPARE(int(fixture.streamIndex()), streamIndex);
    QCOMPARE(p.resolution, QSize(8, 4));
    QVERIFY(p.statusReceived);
    QCOMPARE(p.reportedSettings.position, QPoint(65535, 7));
    QCOMPARE(p.reportedSettings.rotation, rotation);
    QCOMPARE(p.reportedSettings.zoom, zoom);
    // Without the application's settings the fixture follows what it reports.
    QCOMPARE(p.fixtureSettings, p.reportedSettings);
}

void tst_Fixture::identicalStatusIsQuiet_data()
{
    QTest::addColumn<quint16>("sequence");
    QTest::newRow("the same answer again") << Status().sequence;
    // A real fixture counts every answer: that alone must not cost the application a message.
    QTest::newRow("only the sequence moved on") << quint16(Status().sequence + 1);
}

void tst_Fixture::identicalStatusIsQuiet()
{
    QFETCH(quint16, sequence);
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parseStatus(Status().packet());
    // Clears the received state, so that statusReceived() below can become true again only through
    // the repeated packet.
    fixture.resetStatusData();

    using Timer = FixtureTimers::Timer;
    // With periods of 500 ms and 10 s, 150 ms leave about 350 ms and 9850 ms. That puts both
    // timers below the limits of 400 ms and 9900 ms, so finding them above these limits later
    // proves that the packet restarted them.
    QTest::qWait(150);
    QVERIFY(fixture.remainingTime(Timer::StatusRequest) < 400ms);
    QVERIFY(fixture.remainingTime(Timer::Packet) < 9900ms);

    // Created after the first status, whose event is not to be counted.
    FixtureEvents sink;
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    Status status;
    status.sequence = sequence;
    fixture.parseStatus(status.packet());
    QCOMPARE(sink.events.size(), 0);
    QVERIFY(fixture.statusReceived());
    QVERIFY(fixture.remainingTime(Timer::StatusRequest) > 400ms);
    QVERIFY(fixture.remainingTime(Timer::Packet) > 9900ms);
}

void tst_Fixture::settingsCommand_data()
{
    QTest::addColumn<quint64>("id");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("sends");

    QTest::newRow("matching id, apply") << quint64(kId) << 0 << true;
    QTest::newRow("matching id, other action") << quint64(kId) << 1 << false;
    QTest::newRow("another fixture") << quint64(kId + 1) << 0 << false;
}

void tst_Fixture::settingsCommand()
{
    QFETCH(quint64, id);
    QFETCH(int, action);
    QFETCH(bool, sends);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    Presence presence;
    presence.flags = 1; // the fixture follows the application's placement
    fixture.parsePresence(presence.packet());
    // Gives the fixture a received status, so that a datagram seen afterwards comes from the
    // command and the ignored cases can show that this state is left alone.
    fixture.parseStatus(Status().packet());
    Sent sent(&m_network);
    fixture.applyPlacement(placement(id, action, QPoint(300, 200), 90.0f, true));

    if (!sends) {
        QCOMPARE(sent.size(), 0);
        QVERIFY(fixture.statusReceived());
        return;
    }
    // The new placement goes out at once, in a status request.
    QCOMPARE(sent.size(), 1);
    const QByteArray payload = sent.payload(0);
    // The bare 38-byte header: a status request carries no pixels.
    QCOMPARE(payload.size(), 38);
    QCOMPARE(quint8(payload.at(9)), quint8(0x80));
    QCOMPARE(u16(payload, 12), quint16(300));
    QCOMPARE(u16(payload, 14), quint16(200));
    // 90 degrees are 90 * 91.01945 = 8191.75 steps; added to 32767 that is 40958.75, cut to 40958.
    // Rounding to the nearest code would give 40959 and fail here.
    QCOMPARE(u16(payload, 16), quint16(40958));
}

void tst_Fixture::placementHold_data()
{
    QTest::addColumn<quint8>("statusFlags");
    QTest::addColumn<quint8>("presenceFlags");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<bool>("held");

    const quint8 absolute = 0x10;
    const quint8 relative = 0x00;
    const quint8 appPlaced = 0x01;
    const quint8 selfPlaced = 0x00;
    const QPoint before(300, 200);
    // Holding needs three things together: a relative position, placement by the application and a
    // changed position. The other rows each lack at least one of them, and a turn or a highlight
    // alone does not hold the pixels back.
    QTest::newRow("relative, app-placed, moved") << relative << appPlaced << QPoint(310, 200)
                                                 << 90.0f << false << true;
    QTest::newRow("relative, app-placed, highlight only") << relative << appPlaced << before
                                                          << 90.0f << true << false;
    QTest::newRow("relative, app-placed, turned") << relative << appPlaced << before << 45.0f
                                                  << false << false;
    QTest::newRow("relative, self-placed, moved") << relative << selfPlaced << QPoint(310, 200)
                                                  << 90.0f << false << false;
    QTest::newRow("absolute, app-placed, moved") << absolute << appPlaced << QPoint(310, 200)
                                                 << 90.0f << true << false;
    QTest::newRow("absolute, app-placed, highlight only") << absolute << appPlaced << before
                                                          << 90.0f << true << false;
}

// A command always asks the fixture, with the new placement; its pixels wait for the answer
// only where the window moves with it.
void tst_Fixture::placementHold()
{
    QFETCH(quint8, statusFlags);
    QFETCH(quint8, presenceFlags);
    QFETCH(QPoint, position);
    QFETCH(float, rotation);
    QFETCH(bool, highlight);
    QFETCH(bool, held);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    Presence presence;
    presence.flags = presenceFlags;
    fixture.parsePresence(presence.packet());
    Status status;
    status.flags = statusFlags;
    fixture.parseStatus(status.packet());
    // Sets the baseline that the rows are compared with. It may itself leave the fixture waiting,
    // so the status after it has to answer it; otherwise a hold seen below could stem from this
    // first command.
    fixture.applyPlacement(placement(kId, 0, QPoint(300, 200), 90.0f, false));
    status.sequence = 2;
    fixture.parseStatus(status.packet());
    fixture.processVideoFrame(frameOf(patternA(640, 480)));

    Sent sent(&m_network);
    fixture.applyPlacement(placement(kId, 0, position, rotation, highlight));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(quint8(sent.payload(0).at(9)), quint8(0x80));
    // A fixture that places itself is told its own placement.
    QCOMPARE(u16(sent.payload(0), 12), quint16(presenceFlags ? position.x() : 0));
    // A hold is the received state being cleared: until the next status arrives, a frame sends a
    // request instead of pixels.
    QCOMPARE(fixture.statusReceived(), !held);

    fixture.transmitData(false);
    QCOMPARE(sent.size(), 2);
    // Byte 9 tells the two kinds of datagram apart: 0x80 asks for a status, 0 carries pixels.
    QCOMPARE(quint8(sent.payload(1).at(9)), quint8(held ? 0x80 : 0x00));
    if (!held)
        QCOMPARE(u16(sent.payload(1), 36), quint16(8 * 4 * 3));
}

void tst_Fixture::statusRequestLayout()
{
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parsePresence(Presence().packet());
    Status status;
    status.sequence = 6;
    status.x = 0xfff6; // low 16 bits of -10
    fixture.parseStatus(status.packet());
    // An answer that only counts on is published to no one, but its sequence is echoed.
    status.sequence = 7;
    fixture.parseStatus(status.packet());
    Sent sent(&m_network);
    fixture.transmitData(true);

    QCOMPARE(sent.size(), 1);
    const QNetworkDatagram datagram = sent.at(0);
    QCOMPARE(datagram.destinationAddress(), QHostAddress(u"10.0.0.7"_s));
    QCOMPARE(datagram.destinationPort(), 7001);
    QCOMPARE(datagram.data().size(), 46);
    QCOMPARE(datagram.data().first(8), QByteArray("TEZD1\0\0\0", 8));
    // Starting from zeros also checks the bytes that are not set below: they have to be zero on
    // the wire.
    QByteArray expected(38, '\0');
    qToLittleEndian<quint64>(0x0a0b0c0d0e0f, expected.data());
    expected[9] = char(0x80);
    qToLittleEndian<quint16>(0xfff6, expected.data() + 12);
    qToLittleEndian<quint16>(32767, expected.data() + 16);
    qToLittleEndian<quint16>(7, expected.data() + 18);
    qToLittleEndian<quint16>(65535, expected.data() + 32); // no frame seen yet
    qToLittleEndian<quint16>(65535, expected.data() + 34);
    QCOMPARE(sent.payload(0).toHex(' '), expected.toHex(' '));
}

void tst_Fixture::pixelData_data()
{
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("highlight");
    QTest::addColumn<QPoint>("firstSource"); // frame pixel of window pixel (0, 0)

    // In absolute mode the window starts 4 pixels right of and below the reported position,
    // whatever its size: (10, 20) gives (14, 24) here, and (100, 100) gives (104, 104) in the
    // highlight row.
    QTest::newRow("absolute (10, 20), 8 x 4") << quint8(0x10) << QPoint(10, 20) << QSize(8, 4) << false << QPoint(14, 24);
    // In relative mode the position is a fraction of the frame and names the window's centre:
    // 32768 of 65536 is half, so the centre is (960, 540) and the corner lies 5 pixels before it
    // in both directions.
    QTest::newRow("relative centre, 10 x 10") << quint8(0x00) << QPoint(32768, 32768) << QSize(10, 10) << false << QPoint(955, 535);
    QTest::newRow("highlight on 10 x 10") << quint8(0x10) << QPoint(100, 100) << QSize(10, 10) << true << QPoint(104, 104);
}

void tst_Fixture::pixelData()
{
    QFETCH(quint8, flags);
    QFETCH(QPoint, position);
    QFETCH(QSize, window);
    QFETCH(bool, highlight);
    QFETCH(QPoint, firstSource);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parsePresence(Presence().packet());
    Status status;
    status.flags = flags;
    status.x = quint16(position.x());
    status.y = quint16(position.y());
    status.width = quint16(window.width());
    status.height = quint16(window.height());
    fixture.parseStatus(status.packet());
    if (highlight) {
        fixture.applyPlacement(placement(kId, 0, position, 0.0f, true));
        fixture.parseStatus(status.packet()); // the fixture confirms
    }

    fixture.processVideoFrame(frameOf(patternA(1920, 1080)));
    Sent sent(&m_network);
    fixture.transmitData(false);
    QCOMPARE(sent.size(), 1);
    const QByteArray payload = sent.payload(0);
    const int pixelBytes = window.width() * window.height() * 3;
    QCOMPARE(payload.size(), 38 + pixelBytes);
    QCOMPARE(quint8(payload.at(9)), quint8(0));
    QCOMPARE(u16(payload, 32), quint16(1920));
    QCOMPARE(u16(payload, 34), quint16(1080));
    QCOMPARE(u16(payload, 36), quint16(pixelBytes));

    const QByteArray pixels = payload.sliced(38);
    for (int r = 0; r < window.height(); ++r) {
        for (int c = 0; c < window.width(); ++c) {
            // The highlight is a border 2 pixels wide plus a 6 x 6 block in the top-left corner.
            // On 10 x 10 the border covers 64 pixels and the block adds 16, which leaves 20
            // showing the frame.
            const bool white = highlight
                    && (r < 2 || r >= window.height() - 2 || c < 2 || c >= window.width() - 2
                        || (r < 6 && c < 6));
            const QByteArray expected = white ? QByteArray(3, char(255))
                                              : patternARgb(firstSource.x() + c, firstSource.y() + r);
            QCOMPARE(pixels.sliced((r * window.width() + c) * 3, 3).toHex(), expected.toHex());
        }
    }
}

void tst_Fixture::windowSizeLimit_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("pixelsSent");

    // 21 820 pixels are 65 460 bytes, 65 506 on the wire: the largest datagram that fits.
    QTest::newRow("largest that fits") << QSize(2182, 10) << true;
    // 21821 * 3 + 46 = 65509 bytes, just over the 65507 that a UDP datagram over IPv4 can carry.
    QTest::newRow("one pixel more") << QSize(21821, 1) << false;
    // 65535 * 65535 * 3 is about 12.9 billion and does not fit in 32 bits, so the size has to be
    // computed in a wider type before it is compared with the limit.
    QTest::newRow("largest status size") << QSize(65535, 65535) << false;
}

// A window too large for one datagram gets no pixel data, but status requests still go out.
void tst_Fixture::windowSizeLimit()
{
    QFETCH(QSize, window);
    QFETCH(bool, pixelsSent);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parsePresence(Presence().packet());
    Status status;
    status.width = quint16(window.width());
    status.height = quint16(window.height());
    // Why it stays dark is said once, not with every status packet.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    if (!pixelsSent) {
        const QString warning = u"Fixture 1122334455667788 reports %1 x %2 pixels, more than one"
                                " datagram carries (21820): it gets no pixel data"_s
                                        .arg(window.width())
                                        .arg(window.height());
        // Takes precedence over failOnWarning() but absorbs a single occurrence. A missing warning
        // fails the test, and so does a second one from the repeated status.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    }
    fixture.parseStatus(status.packet());
    ++status.sequence;
    fixture.parseStatus(status.packet());
    fixture.processVideoFrame(frameOf(patternA(64, 48)));
    Sent sent(&m_network);

    fixture.transmitData(false);
    if (pixelsSent) {
        QCOMPARE(sent.size(), 1);
        const qsizetype pixelBytes = qsizetype(window.width()) * window.height() * 3;
        QCOMPARE(sent.at(0).data().size(), 8 + 38 + pixelBytes);
        QCOMPARE(u16(sent.payload(0), 36), quint16(pixelBytes));
    } else {
        QCOMPARE(sent.size(), 0);
        QVERIFY(fixture.pixels().isEmpty());
    }

    sent.clear();
    fixture.transmitData(true);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).data().size(), 46);
}

void tst_Fixture::framesWithoutPixels_data()
{
    QTest::addColumn<QSize>("window"); // as reported; invalid for a fixture that never answers
    QTest::addColumn<int>("requests"); // sent by 30 frames

    // The limit is taken from the class, so changing it there does not break this row as long as
    // it stays within the 30 frames.
    QTest::newRow("silent: the first few frames ask")
            << QSize() << Fixture::kFrameRequestsBeforePolling;
    QTest::newRow("0 x 0: nothing") << QSize(0, 0) << 0;
    QTest::newRow("0 x 8: nothing") << QSize(0, 8) << 0;
}

// Frames send only what the fixture can use; what it is asked for (its poll) always goes out.
void tst_Fixture::framesWithoutPixels()
{
    QFETCH(QSize, window);
    QFETCH(int, requests);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parsePresence(Presence().packet());
    Status status;
    // QSize(0, 0) counts as valid and is reported to the fixture; the default QSize is -1 x -1 and
    // stands for no answer.
    if (window.isValid()) {
        status.width = quint16(window.width());
        status.height = quint16(window.height());
        fixture.parseStatus(status.packet());
    }
    Sent sent(&m_network);
    for (int frame = 0; frame < 30; ++frame)
        fixture.transmitData(false);
    QCOMPARE(sent.size(), requests);
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(quint8(sent.payload(i).at(9)), quint8(0x80));

    sent.clear();
    fixture.transmitData(true);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).data().size(), 46);

    // An answer makes a silent fixture a normal one: pixels, and after a reset requests again.
    if (!window.isValid()) {
        fixture.parseStatus(status.packet());
        fixture.processVideoFrame(frameOf(patternA(64, 48)));
        sent.clear();
        fixture.transmitData(false);
        // The 30 frames above used up the requests that frames may make of a silent fixture. The
        // request sent after this reset shows that the answer in between renewed them.
        fixture.resetStatusData();
        fixture.transmitData(false);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).data().size(), 46 + 8 * 4 * 3);
        QCOMPARE(quint8(sent.payload(1).at(9)), quint8(0x80));
    }
}

void tst_Fixture::addressConflict_data()
{
    QTest::addColumn<QList<int>>("hosts"); // last octets of 10.0.0.x, one presence packet each
    QTest::addColumn<bool>("conflict");

    QTest::newRow("one address") << QList<int>({ 7, 7, 7 }) << false;
    QTest::newRow("moved once") << QList<int>({ 7, 8, 8, 8 }) << false;
    QTest::newRow("moved twice") << QList<int>({ 7, 8, 9 }) << false;
    // The conflict lies in returning to an address already left: 7, 8, 7 is one, while 7, 8, 9 is
    // a fixture that moved twice.
    QTest::newRow("back and forth") << QList<int>({ 7, 8, 7 }) << true;
    QTest::newRow("back and forth, on and on") << QList<int>({ 7, 8, 7, 8, 7, 8 }) << true;
}

// Two fixtures announcing one id in turn: one warning naming both addresses, and the state says so.
void tst_Fixture::addressConflict()
{
    QFETCH(QList<int>, hosts);
    QFETCH(bool, conflict);

    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    if (conflict)
        QTest::ignoreMessage(QtWarningMsg,
                             "Two fixtures announce the id 1122334455667788 at 10.0.0.7 and 10.0.0.8");
    Presence presence;
    for (const int host : hosts) {
        // The explicit length is needed because the bytes contain zeros; without it the array
        // would end after the first byte. The last octet is then appended, so host 8 gives
        // 10.0.0.8.
        presence.ipv4 = QByteArray("\x0a\x00\x00", 3) + char(host);
        fixture.parsePresence(presence.packet());
    }
    QCOMPARE(fixture.addressConflict(), conflict);
    FixtureEvents sink;
    fixture.serializeState();
    QCOMPARE(sink.events.size(), 1);
    QCOMPARE(sink.events.first().payload.addressConflict, conflict);
}

void tst_Fixture::pollingAndTimeout()
{
    Fixture fixture(nullptr, kId, &m_sender, kPeerId);
    fixture.parsePresence(Presence().packet());
    fixture.parseStatus(Status().packet());
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    Sent sent(&m_network);
    QSignalSpy timedOut(&fixture, &Fixture::timeout);

    // Without answers, a status request every 500 ms, then the timeout 10 s after the last one.
    QTRY_COMPARE_WITH_TIMEOUT(sent.size(), 3, 2500);
    // The third request is due at 1500 ms, or 1425 ms with timers 5 % early; the bound leaves a
    // little more room, since the clock starts just after the status was parsed.
    QVERIFY(sinceStatus.elapsed() >= 1400);
    QVERIFY(quint8(sent.payload(2).at(9)) == 0x80);
    // Unanswered requests must not restart the 10 s timer; if they did, the timeout would keep
    // moving away and this wait would fail.
    QTRY_COMPARE_WITH_TIMEOUT(timedOut.size(), 1, 12000);
    QVERIFY(sinceStatus.elapsed() >= 9400); // a coarse timer may fire 5 % early
}

QTEST_GUILESS_MAIN(tst_Fixture)
#include "tst_fixture.moc"
