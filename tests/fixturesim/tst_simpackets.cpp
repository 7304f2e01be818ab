/*
 * Pins the simulator's wire format byte by byte. Presence and status packets are built from one
 * sample fixture and compared with bytes laid out by hand; data packets go the other way, from a
 * hand-written datagram through parseData(), and from there back through the writer. The parser's
 * accepted and refused inputs are derived from valid packets by changing single bytes or the
 * length. Numbers are little endian; the IP address in the presence packet is the exception.
 */
#include <QTest>

#include <limits>

#include "simpackets.h"

using namespace Qt::StringLiterals;

namespace {

// The ids and numbers are made of differing bytes, so that a wrong byte order or a shifted field
// changes the result.
SimFixture sampleFixture()
{
    SimFixture fixture;
    fixture.id = 0x0102030405060708ull;
    fixture.address = QHostAddress(u"10.0.0.5"_s);
    fixture.mac = {0x02, 0x54, 0x0a, 0x00, 0x00, 0x05};
    fixture.name = u"Bar"_s;
    fixture.model = u"Sim"_s;
    fixture.resolution = QSize(54, 36);
    fixture.x = 0x1234;
    fixture.y = 0x0567;
    fixture.osVersion = 0x01020304;
    fixture.softwareVersion = 0x000100ff;
    return fixture;
}

// Takes ints because values above 0x7f would be a narrowing error in a braced list of signed
// chars.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// A data datagram written out byte by byte, as a controller puts it on the wire.
QByteArray handWrittenRequest()
{
    // 46 bytes in total. The request bit is 0x80 in byte 17, and the last two bytes are the pixel
    // length, here 0.
    return bytes({'T', 'E', 'Z', 'D', '1', 0, 0, 0, // header
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // sender id
        0x00, 0x80, 0x00, 0x00, // frame flag, flags (request), reserved
        0x0a, 0x00, 0x14, 0x00, // x 10, y 20
        0xfe, 0x9f, 0x07, 0x00, // rotation code 40958, sequence 7
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // reserved
        0x80, 0x07, 0x38, 0x04, 0x00, 0x00}); // frame 1920 x 1080, no pixels
}

} // namespace

class tst_SimPackets : public QObject
{
    Q_OBJECT

private slots:
    void presenceLayout_data();
    void presenceLayout();
    void presenceTextFields_data();
    void presenceTextFields();
    void statusLayout_data();
    void statusLayout();
    void rotationCode_data();
    void rotationCode();
    void parseHandWrittenRequest();
    void parseData_data();
    void parseData();
};

void tst_SimPackets::presenceLayout_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<bool>("useAppSettings");
    QTest::newRow("version 2, fixture settings") << '2' << false;
    QTest::newRow("version 2, app settings") << '2' << true;
    QTest::newRow("version 1, app settings") << '1' << true;
}

// Starts from 232 zero bytes and fills in the known fields, so a stray byte in a gap between them
// fails the comparison too.
void tst_SimPackets::presenceLayout()
{
    QFETCH(char, version);
    QFETCH(bool, useAppSettings);
    SimFixture fixture = sampleFixture();
    fixture.useAppSettings = useAppSettings;

    QByteArray expected(232, '\0');
    // The 64-bit id, lowest byte first.
    expected.replace(0, 8, bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    expected.replace(16, 6, bytes({0x02, 0x54, 0x0a, 0x00, 0x00, 0x05}));
    expected.replace(22, 4, bytes({10, 0, 0, 5})); // network byte order
    // Written whatever the packet's version, so the version 1 row expects the flag as well.
    expected[30] = useAppSettings ? 1 : 0;
    // The name has 128 bytes from offset 38 to 165, and the model follows at 166. Unused bytes
    // stay zero.
    expected.replace(38, 3, "Bar");
    expected.replace(166, 3, "Sim");
    // Two 32-bit numbers, lowest byte first: the OS version 0x01020304, then the software version
    // 0x000100ff.
    expected.replace(224, 8, bytes({0x04, 0x03, 0x02, 0x01, 0xff, 0x00, 0x01, 0x00}));

    QCOMPARE(SimPackets::presencePayload(fixture), expected);
    const QByteArray packet = SimPackets::presencePacket(fixture, version);
    QCOMPARE(packet.size(), 240);
    // The 8-byte header: the magic TEZ, the type letter P, the version character and three zero
    // bytes. With the payload that makes 8 + 232 = 240.
    QCOMPARE(packet.first(8), bytes({'T', 'E', 'Z', 'P', version, 0, 0, 0}));
    QCOMPARE(packet.sliced(8), expected);
}

void tst_SimPackets::presenceTextFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("field");
    const QByteArray full(128, 'n');
    // A name of exactly 128 bytes uses the whole field and leaves no room for a terminating zero.
    QTest::newRow("fills all 128 bytes") << QString::fromLatin1(full) << full;
    QTest::newRow("cut at 128 bytes") << QString::fromLatin1(full + "xyz") << full;
    // 127 ASCII bytes and a two-byte character that would end past the field.
    QTest::newRow("no half character") << QString::fromLatin1(QByteArray(127, 'n')) + u"\u00e9"_s
                                       << QByteArray(127, 'n') + QByteArray(1, '\0');
    // The width counts bytes, not characters: the four characters take 5 bytes in UTF-8, and 123
    // zeros fill up the 128.
    QTest::newRow("UTF-8") << u"Gr\u00fcn"_s << QByteArray("Gr\xc3\xbcn") + QByteArray(123, '\0');
}

void tst_SimPackets::presenceTextFields()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, field);
    SimFixture fixture = sampleFixture();
    fixture.name = name;
    // The same text goes into the narrower model field, so one row tests the cut at both widths.
    fixture.model = name;
    const QByteArray payload = SimPackets::presencePayload(fixture);
    QCOMPARE(payload.size(), 232);
    QCOMPARE(payload.sliced(38, 128), field.leftJustified(128, '\0'));
    // The second text is 32 bytes wide; the neighbouring fields stay untouched.
    QCOMPARE(payload.sliced(166, 32), field.first(32));
    QCOMPARE(payload.sliced(198, 10), QByteArray(10, '\0'));
}

// The tail's second byte holds the positioning and the stream: 0x10 for absolute plus the stream
// index, so 0x13 is absolute with stream 3. Then come the sequence 42, x, y, width 54, height 36,
// zoom and rotation, two bytes each with the low one first. Zoom counts in 1/1024: 2.5 x 1024 =
// 2560 = 0x0a00.
void tst_SimPackets::statusLayout_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<int>("stream");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QByteArray>("tail"); // payload bytes 8 to 23

    QTest::newRow("absolute, stream 3, upright")
        << true << 3 << 0.0f << 1.0f
        << bytes({0, 0x13, 0x2a, 0, 0x34, 0x12, 0x67, 0x05, 54, 0, 36, 0, 0x00, 0x04, 0xff, 0x7f});
    QTest::newRow("relative, stream 0, 90 degrees, zoom 2.5")
        << false << 0 << 90.0f << 2.5f
        << bytes({0, 0x00, 0x2a, 0, 0x34, 0x12, 0x67, 0x05, 54, 0, 36, 0, 0x00, 0x0a, 0xfe, 0x9f});
    QTest::newRow("absolute, stream 1, -90 degrees")
        << true << 1 << -90.0f << 1.0f
        << bytes({0, 0x11, 0x2a, 0, 0x34, 0x12, 0x67, 0x05, 54, 0, 36, 0, 0x00, 0x04, 0xff, 0x5f});
}

void tst_SimPackets::statusLayout()
{
    QFETCH(bool, absolute);
    QFETCH(int, stream);
    QFETCH(float, rotation);
    QFETCH(float, zoom);
    QFETCH(QByteArray, tail);
    SimFixture fixture = sampleFixture();
    fixture.absolute = absolute;
    fixture.streamIndex = quint8(stream);
    fixture.rotationCode = SimPackets::rotationCode(rotation);
    fixture.zoomCode = SimPackets::zoomCode(zoom);

    const QByteArray payload = SimPackets::statusPayload(fixture, 42);
    QCOMPARE(payload.size(), 32);
    QCOMPARE(payload.first(8), bytes({0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
    QCOMPARE(payload.sliced(8, 16), tail);
    // The last 8 bytes of the payload are unused and must be zero.
    QCOMPARE(payload.sliced(24), QByteArray(8, '\0'));
    QCOMPARE(
        SimPackets::statusPacket(fixture, 42), bytes({'T', 'E', 'Z', 'S', '1', 0, 0, 0}) + payload);
}

// The code is 32767 + degrees / 360 x 32767 with the fraction dropped. For 37 degrees that is
// 32767 + 3367.72, so 36134. The range ends at 0 and 65534, and 0 degrees sits exactly in the
// middle.
void tst_SimPackets::rotationCode_data()
{
    QTest::addColumn<float>("degrees");
    QTest::addColumn<int>("code");
    QTest::newRow("0") << 0.0f << 32767;
    QTest::newRow("90") << 90.0f << 40958;
    QTest::newRow("-90") << -90.0f << 24575;
    QTest::newRow("37") << 37.0f << 36134;
    QTest::newRow("360") << 360.0f << 65534;
    QTest::newRow("-360") << -360.0f << 0;
    // NaN has no place on the scale and is sent as upright.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 32767;
}

void tst_SimPackets::rotationCode()
{
    QFETCH(float, degrees);
    QFETCH(int, code);
    QCOMPARE(SimPackets::rotationCode(degrees), quint16(code));
    // Dropping the fraction loses up to about 0.011 degrees, so 37 comes back as roughly 36.99;
    // the comparison is made in whole degrees. NaN cannot come back and is left out.
    if (!qIsNaN(degrees))
        QCOMPARE(qRound(SimPackets::rotationDegrees(quint16(code))), qRound(degrees));
}

void tst_SimPackets::parseHandWrittenRequest()
{
    const auto packet = SimPackets::parseData(handWrittenRequest());
    QVERIFY(packet);
    // The sender id is little endian: the first byte on the wire, 0x11, is the lowest.
    QCOMPARE(packet->senderId, 0x8877665544332211ull);
    QVERIFY(packet->statusRequest);
    QCOMPARE(packet->x, 10);
    QCOMPARE(packet->y, 20);
    QCOMPARE(packet->rotationCode, 40958);
    QCOMPARE(packet->sequence, 7);
    QCOMPARE(packet->frameWidth, 1920);
    QCOMPARE(packet->frameHeight, 1080);
    QCOMPARE(packet->pixelLength, 0);
    QVERIFY(packet->pixels.isEmpty());
    // The writer used by the tests lays out the same bytes.
    QCOMPARE(SimPackets::dataPacket(*packet), handWrittenRequest());
}

void tst_SimPackets::parseData_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("statusRequest");
    QTest::addColumn<QByteArray>("pixels");

    const QByteArray request = handWrittenRequest();
    SimPackets::DataPacket data;
    data.pixels = "\x01\x02\x03\x04\x05\x06";
    const QByteArray pixelPacket = SimPackets::dataPacket(data);
    // Takes the array by value, so the packets shared by the rows stay unchanged.
    const auto patched = [](QByteArray bytes, qsizetype offset, char value) {
        bytes[offset] = value;
        return bytes;
    };

    QTest::newRow("status request") << request << true << true << QByteArray();
    // A request is accepted with extra bytes behind it, whereas pixel data must have exactly the
    // stated length, as the truncated and oversized rows below show.
    QTest::newRow("status request with trailing bytes")
        << request + "xyz" << true << true << QByteArray();
    QTest::newRow("pixel data") << pixelPacket << true << false
                                << QByteArray("\x01\x02\x03\x04\x05\x06");
    // A default-built packet is valid data with no pixels; what makes a request is the flag, not
    // the missing pixels.
    QTest::newRow("pixel data without pixels")
        << SimPackets::dataPacket({}) << true << false << QByteArray();
    // Byte 4 is the version character, and the parser does not insist on '1'.
    QTest::newRow("version 2") << patched(pixelPacket, 4, '2') << true << false
                               << QByteArray("\x01\x02\x03\x04\x05\x06");
    // The request bit counts whatever the other bits say. The packet still carries six pixel
    // bytes, but as a request it must report none.
    QTest::newRow("request bit among others")
        << patched(pixelPacket, 17, char(0xff)) << true << true << QByteArray();
    QTest::newRow("pixels truncated") << pixelPacket.chopped(1) << false << false << QByteArray();
    QTest::newRow("pixels oversized") << pixelPacket + "\x07" << false << false << QByteArray();
    QTest::newRow("header truncated") << request.chopped(1) << false << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << false << QByteArray();
    // Byte 3 is the type letter, and only an upper-case D is a data packet.
    QTest::newRow("status packet") << patched(request, 3, 'S') << false << false << QByteArray();
    QTest::newRow("lower-case type") << patched(request, 3, 'd') << false << false << QByteArray();
    QTest::newRow("other magic") << patched(request, 2, 'Y') << false << false << QByteArray();
    // Byte 7, the last of the header, must be zero.
    QTest::newRow("checksum set") << patched(request, 7, 1) << false << false << QByteArray();
}

void tst_SimPackets::parseData()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, valid);
    QFETCH(bool, statusRequest);
    QFETCH(QByteArray, pixels);
    const auto packet = SimPackets::parseData(datagram);
    QCOMPARE(packet.has_value(), valid);
    // Refused datagrams have no packet to look into, so the remaining columns of those rows are
    // placeholders.
    if (!packet)
        return;
    QCOMPARE(packet->statusRequest, statusRequest);
    QCOMPARE(packet->pixels.toByteArray(), pixels);
}

QTEST_GUILESS_MAIN(tst_SimPackets)
#include "tst_simpackets.moc"
