/*
 * Checks how TezPacket turns datagram bytes into a typed packet and back again, with tables of
 * headers and payload lengths on both sides of each limit. The layout it relies on is an 8-byte
 * header, with "TEZ", a type letter, a version character, a reserved byte and two checksum bytes,
 * followed by the payload. parse() goes from bytes to packet and back, while assemble() starts
 * from an empty outgoing packet and ends by parsing its own output. The remaining tests cover
 * which packets accept appended bytes and whether a packet survives a QVariant. Each test builds
 * its own packets, so the order in which they run does not matter.
 */
#include <QLoggingCategory>
#include <QTest>

#include <algorithm>

#include <libtez/network/tezpacket.h>

using namespace Qt::StringLiterals;

using PacketType = TezPacket::PacketType;

namespace {

// A datagram of the given header fields and payload length (payload bytes count up).
QByteArray datagramBytes(const char header[8], qsizetype payloadLength)
{
    // The explicit length matters because the headers contain zero bytes, and without it the array
    // would end at the first of them. The caller must therefore pass at least 8 readable bytes.
    QByteArray bytes(header, 8);
    for (qsizetype i = 0; i < payloadLength; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

class tst_TezPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void assemble_data();
    void assemble();
    void appendOnlyToOutgoing();
    void metaType();
};

// Type, payload size and version are expected values for invalid rows too. A bad magic or unknown
// letter leaves nothing behind, whereas a wrong checksum or short payload still reports what the
// header said and keeps the payload.
void tst_TezPacket::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<PacketType>("type");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<int>("version");

    QTest::newRow("empty") << QByteArray() << false << PacketType::Invalid << 0 << 0;
    // Seven bytes cannot hold a header, so not even the type is reported although the letter M is
    // present.
    QTest::newRow("7 bytes") << QByteArray("TEZM1\0\0", 7) << false << PacketType::Invalid << 0
                             << 0;
    QTest::newRow("header only, master health needs 12")
            << datagramBytes("TEZM1\0\0\0", 0) << false << PacketType::MasterHealth << 0 << int('1');
    QTest::newRow("bad magic TEY") << datagramBytes("TEYS1\0\0\0", 32) << false
                                   << PacketType::Invalid << 0 << 0;
    QTest::newRow("bad magic tEZ") << datagramBytes("tEZS1\0\0\0", 32) << false
                                   << PacketType::Invalid << 0 << 0;
    QTest::newRow("lower-case d") << datagramBytes("TEZd1\0\0\0", 38) << false
                                  << PacketType::Invalid << 0 << 0;
    QTest::newRow("unknown letter X") << datagramBytes("TEZX1\0\0\0", 400) << false
                                      << PacketType::Invalid << 0 << 0;
    // This row and the next set one checksum byte each, at offsets 6 and 7, so a parser that
    // looked at only one of them would fail.
    QTest::newRow("checksum 0x0001") << datagramBytes("TEZS1\0\x01\0", 32) << false
                                     << PacketType::Status << 32 << int('1');
    QTest::newRow("checksum 0x0100") << datagramBytes("TEZS1\0\0\x01", 32) << false
                                     << PacketType::Status << 32 << int('1');
    QTest::newRow("reserved byte ignored") << datagramBytes("TEZS1\x7f\0\0", 32) << true
                                           << PacketType::Status << 32 << int('1');
    QTest::newRow("data version 2 kept") << datagramBytes("TEZD2\0\0\0", 38) << true
                                         << PacketType::Data << 38 << int('2');

    // Smallest accepted payload per type, without the header. Each entry yields three rows; for S
    // these are payloads of 31 (refused), 32 and 132 bytes, so the limit is a minimum and not an
    // exact size.
    const struct
    {
        const char *header;
        PacketType type;
        int minimum;
    } minimums[] = {
        { "TEZD1\0\0\0", PacketType::Data, 38 },
        { "TEZS1\0\0\0", PacketType::Status, 32 },
        { "TEZP1\0\0\0", PacketType::Presence, 232 },
        { "TEZH1\0\0\0", PacketType::HostPresence, 304 },
        { "TEZM1\0\0\0", PacketType::MasterHealth, 12 },
    };
    for (const auto &row : minimums) {
        const char letter = row.header[3];
        QTest::addRow("%c one byte short", letter)
                << datagramBytes(row.header, row.minimum - 1) << false << row.type
                << row.minimum - 1 << int('1');
        QTest::addRow("%c exact minimum", letter) << datagramBytes(row.header, row.minimum)
                                                  << true << row.type << row.minimum << int('1');
        QTest::addRow("%c longer", letter) << datagramBytes(row.header, row.minimum + 100)
                                           << true << row.type << row.minimum + 100 << int('1');
    }
}

void tst_TezPacket::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(PacketType, type);
    QFETCH(int, payloadSize);
    QFETCH(int, version);

    const TezPacket packet{ QNetworkDatagram(bytes) };
    QCOMPARE(packet.isValid(), valid);
    QCOMPARE(packet.type(), type);
    QCOMPARE(packet.payload().size(), payloadSize);
    QCOMPARE(packet.version(), quint8(version));
    // The guard keeps sliced(8) away from rows with fewer than 8 bytes, where it would be out of
    // range.
    if (payloadSize > 0)
        QCOMPARE(packet.payload(), bytes.sliced(8));

    // The header check alone ignores checksum and length.
    const PacketType announced = bytes.size() >= 8 && bytes.startsWith("TEZ") ? type
                                                                              : PacketType::Invalid;
    QCOMPARE(TezPacket::checkPacketType(bytes), announced);
    QCOMPARE(TezPacket::checkPacketType(QNetworkDatagram(bytes)), announced);

    // Parsing again resets whatever the packet held before.
    TezPacket reused(PacketType::Status);
    // Forty bytes exceed the Status minimum of 32, so the packet holds real content beforehand. A
    // failed parse must clear that as well, or the comparison with the freshly built packet fails.
    reused.append(QByteArray(40, 'x'));
    QCOMPARE(reused.parse(QNetworkDatagram(bytes)), valid);
    QCOMPARE(reused, packet);

    // A valid received packet assembles to the same bytes, with version '1'.
    if (valid) {
        // Only offsets 4 and 5 can differ: version '2' goes out as '1', and a reserved byte of
        // 0x7f goes out as zero. The checksum bytes need no change, since a valid packet already
        // has them at zero.
        QByteArray expected = bytes;
        expected[4] = '1';
        expected[5] = '\0';
        QCOMPARE(packet.toBytes(), expected);
    } else {
        QVERIFY(packet.toBytes().isEmpty());
    }
}

void tst_TezPacket::assemble_data()
{
    QTest::addColumn<PacketType>("type");
    QTest::addColumn<int>("payloadSize");
    QTest::addColumn<bool>("assembles");

    QTest::newRow("status, exactly 32") << PacketType::Status << 32 << true;
    QTest::newRow("data, 37 is one short") << PacketType::Data << 37 << false;
    // 54 x 36 pixels at 3 bytes each make 5832 bytes, and the 38-byte Data minimum on top gives
    // 5870.
    QTest::newRow("data, 5870 for 54 x 36 pixels") << PacketType::Data << 5870 << true;
    QTest::newRow("master health, empty") << PacketType::MasterHealth << 0 << false;
    QTest::newRow("invalid, empty") << PacketType::Invalid << 0 << false;
    QTest::newRow("invalid, 100000 bytes") << PacketType::Invalid << 100000 << false;
}

void tst_TezPacket::assemble()
{
    QFETCH(PacketType, type);
    QFETCH(int, payloadSize);
    QFETCH(bool, assembles);

    TezPacket packet(type);
    QByteArray payload;
    for (int i = 0; i < payloadSize; ++i)
        payload.append(char(i * 7));
    // Split between the two append overloads.
    packet.append(payload.left(payloadSize / 2));
    // The second part takes the remainder, so odd sizes lose nothing: 37 splits into 18 and 19.
    packet.append(payload.constData() + payloadSize / 2, payloadSize - payloadSize / 2);
    // Bytes are kept even when the packet cannot be assembled. This includes a packet constructed
    // explicitly with the Invalid type, unlike the default-constructed one in
    // appendOnlyToOutgoing().
    QCOMPARE(packet.payload(), payload);
    QCOMPARE(packet.isValid(), assembles);

    const QHostAddress fixture(u"198.18.0.20"_s);
    if (!assembles) {
        QVERIFY(packet.toBytes().isEmpty());
        // Must come before the call that logs; the test also fails if the message never appears.
        QTest::ignoreMessage(QtDebugMsg, "TezPacket::toDatagram(): Cannot assemble packet!");
        const QNetworkDatagram datagram = packet.toDatagram(fixture, 7001);
        QVERIFY(datagram.isNull());
        QVERIFY(!datagram.isValid());
        return;
    }

    const QByteArray bytes = packet.toBytes();
    QCOMPARE(bytes.size(), 8 + payloadSize);
    QCOMPARE(bytes.first(3), "TEZ"_ba);
    // Two letters are enough here because the rows that assemble are only Status and Data. Extend
    // this when adding another type.
    QCOMPARE(bytes[3], packet.type() == PacketType::Status ? 'S' : 'D');
    QCOMPARE(bytes[4], '1');
    QCOMPARE(bytes.sliced(5, 3), QByteArray(3, '\0'));
    QCOMPARE(bytes.sliced(8), payload);
    // The frame path's way to the same bytes: the header written, the payload filled in place.
    QByteArray outgoing = TezPacket::outgoing(type, payloadSize);
    // outgoing() must already return header plus payloadSize bytes, as std::copy does not grow the
    // array.
    std::copy(payload.cbegin(), payload.cend(), outgoing.begin() + TezPacket::kHeaderSize);
    QCOMPARE(outgoing, bytes);

    const QNetworkDatagram datagram = packet.toDatagram(fixture, 7001);
    QCOMPARE(datagram.data(), bytes);
    QCOMPARE(datagram.destinationAddress(), fixture);
    QCOMPARE(datagram.destinationPort(), 7001);

    // What goes out parses back to the same type and payload.
    const TezPacket received{ QNetworkDatagram(bytes) };
    QVERIFY(received.isValid());
    QCOMPARE(received.type(), type);
    QCOMPARE(received.payload(), payload);
    QCOMPARE(received.version(), quint8('1'));
}

// Whether append() takes effect depends on how the packet came about: one built from a type grows,
// while a received, default-constructed or cleared one silently ignores both overloads.
void tst_TezPacket::appendOnlyToOutgoing()
{
    TezPacket received{ QNetworkDatagram(datagramBytes("TEZM1\0\0\0", 12)) };
    QVERIFY(received.isValid());
    received.append("more"_ba);
    received.append("more", 4);
    QCOMPARE(received.payload().size(), 12);

    TezPacket none;
    none.append("x"_ba);
    QVERIFY(none.payload().isEmpty());
    QVERIFY(!none.isValid());

    TezPacket outgoing(PacketType::MasterHealth);
    outgoing.append(QByteArray(12, 'h'));
    QVERIFY(outgoing.isValid());
    outgoing.clear();
    QCOMPARE(outgoing, TezPacket());
    outgoing.append("x"_ba);
    QVERIFY(outgoing.payload().isEmpty());

    // No payload can reach this minimum, so the length check alone keeps an Invalid packet from
    // becoming valid, however much is appended.
    QCOMPARE(TezPacket::minimumPayloadSize(PacketType::Invalid),
             std::numeric_limits<qsizetype>::max());
    // Zero even for a payload of nothing but 0xff, in line with the zero checksum bytes that
    // assemble() expects.
    QCOMPARE(TezPacket::calculateChecksum(QByteArray(100, '\xff')), quint16(0));
}

void tst_TezPacket::metaType()
{
    QCOMPARE(QMetaType::fromType<TezPacket>().name(), "TezPacket");
    TezPacket packet(PacketType::MasterHealth);
    packet.append(QByteArray(12, 'h'));
    // The round trip compares by value, so type and payload must both come through the variant
    // intact.
    const QVariant variant = QVariant::fromValue(packet);
    QCOMPARE(variant.value<TezPacket>(), packet);
}

QTEST_GUILESS_MAIN(tst_TezPacket)
#include "tst_tezpacket.moc"
