/*
 * Pins the byte layout of the Command and Event messages, so that a change to what they write
 * fails a test. layout_data() fills messages and hands them to addRow() with bytes built by hand;
 * addRow() encodes, decodes, encodes again and tries a shortened copy, and layout() compares the
 * results. The other tests cover topic keys, null against empty strings, a payload that stays out
 * of the bytes, and a list count far larger than the data behind it.
 */
#include <QBuffer>
#include <QTest>

#include <cstring>
#include <functional>

#include <libtez/messaging/messagedefinitions.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Builds expected bytes by hand, big-endian, independently of QDataStream.
class Bytes
{
public:
    Bytes &i8(qint8 v) { return raw(quint64(quint8(v)), 1); }
    Bytes &b(bool v) { return i8(v ? 1 : 0); }
    Bytes &i32(qint32 v) { return raw(quint64(quint32(v)), 4); }
    Bytes &u32(quint32 v) { return raw(v, 4); }
    Bytes &i64(qint64 v) { return raw(quint64(v), 8); }
    // Copies the bit pattern of the double instead of converting its value. raw() then writes it
    // by shifts, so the host's byte order has no influence: 1.5 is 3F F8 followed by six zero
    // bytes.
    Bytes &d(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return raw(bits, 8);
    }
    // The prefix counts bytes, not characters, and the text follows as UTF-16 code units: "os"
    // becomes 00 00 00 04 00 6F 00 73. A null string is the marker FFFFFFFF with nothing after it,
    // whereas an empty one is a length of 0.
    Bytes &str(const QString &s)
    {
        if (s.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(s.size() * 2));
        for (const QChar c : s)
            raw(c.unicode(), 2);
        return *this;
    }
    Bytes &bytes(const QByteArray &a)
    {
        if (a.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(a.size()));
        m_data += a;
        return *this;
    }
    Bytes &size(int w, int h) { return i32(w).i32(h); }
    // The float arguments widen to double in d(), so a settings block takes 4 + 4 + 8 + 8 = 24
    // bytes. Taking float here matters for values such as 1.7f, whose widened bits differ from
    // those of the double 1.7.
    Bytes &settings(int x, int y, float rotation, float zoom)
    {
        return i32(x).i32(y).d(rotation).d(zoom);
    }
    Bytes &peer(qint32 id, const QString &address, const QString &host)
    {
        return i32(id).str(address).str(host);
    }
    Bytes &append(const QByteArray &a)
    {
        m_data += a;
        return *this;
    }
    QByteArray data() const { return m_data; }

private:
    // Writes the low count bytes of value, highest first; count may be at most 8, as quint64 has
    // no more. For 0x11223344 and 4 the shifts are 24, 16, 8 and 0, which gives 11 22 33 44.
    // Higher bytes are dropped, so callers can pass narrower types as quint64.
    Bytes &raw(quint64 value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            m_data.append(char((value >> (8 * i)) & 0xFF));
        return *this;
    }
    QByteArray m_data;
};

template<auto N>
QByteArray encode(const Message<N> &message)
{
    QByteArray bytes;
    message.serialize(bytes);
    return bytes;
}

FixtureSettings placement(int x, int y, float rotation, float zoom)
{
    FixtureSettings s;
    s.position = QPoint(x, y);
    s.rotation = rotation;
    s.zoom = zoom;
    return s;
}

} // namespace

class tst_MessageDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void topicKeys();
    void layout_data();
    void layout();
    void stringsNullAndEmpty();
    void videoFrameIsNeverSerialized();
    void damagedListCountFailsWithoutHugeAllocation();

private:
    // Adds one row: the message's bytes, the expected bytes, the bytes after a decode and
    // re-encode, and whether decoding the bytes less their last ones fails.
    // A message is cut by cut bytes for the truncation check: the image decoder does not
    // notice a missing last byte, the end of its final checksum.
    template<auto N>
    void addRow(const char *tag, const Message<N> &message, const QByteArray &expected,
                int cut = 1)
    {
        // Decoding goes into a fresh message, so a field that is missing from the bytes keeps its
        // default. Encoding it again must give the same bytes, which ties the order of reading to
        // that of writing.
        const QByteArray bytes = encode(message);
        Message<N> decoded;
        QDataStream in(bytes);
        decoded.deserialize(in);
        Message<N> truncated;
        // With the usual cut of 1 the last field is incomplete or gone, and the stream has to
        // report it. This holds even for messages without a payload: 3 of 4 bytes cannot fill the
        // action in the header.
        QDataStream shortIn(bytes.left(bytes.size() - cut));
        truncated.deserialize(shortIn);
        // The message type differs from row to row while the columns are fixed, so the typed work
        // is finished here and the row keeps just byte arrays and flags. Both statuses are read
        // after the decodes above, since they start out as Ok.
        QTest::newRow(tag) << bytes << expected << encode(decoded)
                           << (in.status() == QDataStream::Ok)
                           << (shortIn.status() != QDataStream::Ok);
    }
};

// A key joins two halves. The upper 32 bits are the low 32 bits of the hash of the enum's
// qualified name, aeda0648 for Command; the lower 32 bits tell its topics apart, 1 for Fixture and
// 0x0a for StateRequest. The static_asserts stop the build on a changed key, before any test runs.
void tst_MessageDefinitions::topicKeys()
{
    static_assert(topicKey<Command::Fixture> == 0xaeda064800000001ULL);
    static_assert(topicKey<Command::StateRequest> == 0xaeda06480000000aULL);
    static_assert(topicKey<Event::Fixture> == 0xdcb7349900000001ULL);
    static_assert(topicKey<Event::VideoFrame> == 0xdcb734990000000bULL);
    QCOMPARE(fnv1a64("MessageCatalog::Command") & 0xFFFFFFFFu, 0xaeda0648u);
}

// The columns must stand in the order and with the types in which addRow() streams its values.
void tst_MessageDefinitions::layout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("reencoded");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<bool>("truncatedFails");

    {
        Message<Command::Fixture> m;
        m.header.action = 3;
        auto &p = m.payload;
        p.fixtureId = 0x0102030405060708;
        p.highlighted = true;
        p.ipAddress = u"10.0.0.7"_s;
        p.presenceByte = -2;
        p.ipv6Address = u"fe80::1"_s;
        p.statusReceived = true;
        p.resolution = QSize(54, 36);
        p.streamIndex = 3;
        p.latencyAvgMs = 1.5;
        p.latencyVarMs = -0.25;
        p.packetCount = 1234567890123;
        p.lostPacketCount = -7;
        p.hardwareBytes = QByteArray("\x01\x02\x03\x04\x05\x06", 6);
        // Six characters, one of them outside ASCII: 12 bytes of UTF-16 after the prefix, where
        // UTF-8 would need 7.
        p.name = u"Wall ü"_s;
        p.presenceText = u"pt"_s;
        p.mac = u"aa:bb:cc:dd:ee:ff"_s;
        p.presenceValue = 0x7FFFFFFFFFFFFFFF;
        p.presenceTimedOut = true;
        p.osVersion = u"os"_s;
        p.softwareVersion = u"1.2.3"_s;
        p.appSettings = placement(-10, 20, 45.5f, 1.25f);
        addRow("Command::Fixture", m,
               Bytes()
                       .i32(3)
                       .i64(0x0102030405060708)
                       .b(true)
                       .str(u"10.0.0.7"_s)
                       .i8(-2)
                       .str(u"fe80::1"_s)
                       .b(true)
                       .size(54, 36)
                       .i8(3)
                       .d(1.5)
                       .d(-0.25)
                       .i64(1234567890123)
                       .i64(-7)
                       .bytes(QByteArray("\x01\x02\x03\x04\x05\x06", 6))
                       .str(u"Wall ü"_s)
                       .str(u"pt"_s)
                       .str(u"aa:bb:cc:dd:ee:ff"_s)
                       .i64(0x7FFFFFFFFFFFFFFF)
                       .b(true)
                       .str(u"os"_s)
                       .str(u"1.2.3"_s)
                       .settings(-10, 20, 45.5f, 1.25f)
                       .data());
    }
    {
        Message<Command::FixturePool> m;
        m.payload.reserved1 = -1;
        m.payload.reserved2 = 0x11223344;
        addRow("Command::FixturePool", m, Bytes().i32(0).i32(-1).i32(0x11223344).data());
    }
    {
        Message<Command::TezInstance> m;
        m.header.action = Action::Start;
        // The payload adds nothing, so the message is the action alone, and Action::Start is 3.
        // The explicit length 4 is needed: measured as a C string, the literal would end at its
        // first zero byte and give an empty array.
        addRow("Command::TezInstance", m, QByteArray("\x00\x00\x00\x03", 4));
    }
    {
        Message<Command::VideoBackend> m;
        m.payload.inputIndex = 2;
        // A list is its count and then its entries, here two strings each. One entry ends in a
        // null string and the entry of the second list in an empty one, FFFFFFFF against 00000000;
        // the re-encoded bytes must keep that difference.
        m.payload.sources = { { u"A"_s, u"1"_s }, { u"B"_s, QString() } };
        m.payload.sourceInfos = { { u"C"_s, u""_s } };
        addRow("Command::VideoBackend", m,
               Bytes().i32(0)
                       .i32(2)
                       .u32(2)
                       .str(u"A"_s)
                       .str(u"1"_s)
                       .str(u"B"_s)
                       .str(QString())
                       .u32(1)
                       .str(u"C"_s)
                       .str(u""_s)
                       .data());
    }
    {
        Message<Command::VideoInput> m;
        m.payload.inputIndex = 1;
        m.payload.backendType = u"ndi"_s;
        m.payload.connected = true;
        m.payload.primarySource = u"P"_s;
        m.payload.secondarySource = u"S"_s;
        m.payload.primaryActive = true;
        // Neither this field nor initiateFailover appears in the expected bytes, which end with
        // primaryActive. Both are set here, and writing either would add bytes after that and fail
        // the row.
        m.payload.activeSource = u"never on the wire"_s;
        m.payload.initiateFailover = true;
        addRow("Command::VideoInput", m,
               Bytes().i32(0)
                       .i32(1)
                       .str(u"ndi"_s)
                       .b(true)
                       .str(u"P"_s)
                       .str(u"S"_s)
                       .b(true)
                       .data());
    }
    {
        Message<Command::PeerController> m;
        m.header.action = Action::Start;
        m.payload.reserved1 = 1;
        m.payload.reserved2 = 2;
        m.payload.reserved3 = 3;
        m.payload.reserved4 = 4;
        m.payload.peers = { PeerState { -5, u"10.0.0.1"_s, u"host"_s } };
        m.payload.text1 = u"x"_s;
        m.payload.text2 = u"y"_s;
        addRow("Command::PeerController", m,
               Bytes().i32(3)
                       .i32(1)
                       .i32(2)
                       .i32(3)
                       .i32(4)
                       .u32(1)
                       .peer(-5, u"10.0.0.1"_s, u"host"_s)
                       .str(u"x"_s)
                       .str(u"y"_s)
                       .data());
    }
    {
        Message<Command::Stream> m;
        m.payload.streamIndex = 7;
        m.payload.running = true;
        addRow("Command::Stream", m, Bytes().i32(0).i32(7).b(true).data());
    }
    addRow("Command::StreamController", Message<Command::StreamController>(),
           Bytes().i32(0).data());
    {
        Message<Command::NetworkController> m;
        m.payload.interfaceName = u"veth0"_s;
        m.payload.reserved = 9;
        addRow("Command::NetworkController", m, Bytes().i32(0).str(u"veth0"_s).i32(9).data());
    }
    addRow("Command::StateRequest", Message<Command::StateRequest>(), Bytes().i32(0).data());
    {
        // Fields that are not set are still written, with their defaults. That is where the 1.0,
        // the 0.0 and the false values in the expected bytes come from, and a changed default in
        // the payload breaks this row even though the layout is the same.
        Message<Command::Output> m;
        m.payload.setBlackout = true;
        m.payload.blackout = true;
        m.payload.blackoutFadeSeconds = 2.0;
        m.payload.setTest = true;
        m.payload.test = u"red"_s;
        addRow("Command::Output", m,
               Bytes().i32(0)
                       .b(true)
                       .b(true)
                       .d(2.0)
                       .b(false)
                       .d(1.0)
                       .d(0.0)
                       .b(false)
                       .b(false)
                       .b(true)
                       .str(u"red"_s)
                       .data());
    }
    {
        Message<Command::FixtureOutput> m;
        m.payload.fixtureId = 0x0102030405060708;
        m.payload.setMuted = true;
        m.payload.muted = true;
        m.payload.identifySeconds = 5.0;
        addRow("Command::FixtureOutput", m,
               Bytes().i32(0)
                       .i64(0x0102030405060708)
                       .b(false)
                       .str(QString())
                       .b(true)
                       .b(true)
                       .d(5.0)
                       .data());
    }

    {
        // The event does not repeat the layout of Command::Fixture: no bool follows the id, a
        // second size comes after the resolution, and two settings blocks close the message. The
        // second size is left alone and written as -1, -1, the value of a default QSize.
        Message<Event::Fixture> m;
        m.header.action = Action::Added;
        auto &p = m.payload;
        p.fixtureId = -42;
        p.ipAddress = u"10.1.2.3"_s;
        p.presenceByte = 127;
        p.ipv6Address = u"::1"_s;
        p.statusReceived = true;
        p.resolution = QSize(100, 20);
        p.streamIndex = -1;
        p.latencyAvgMs = 3.0;
        p.latencyVarMs = 0.125;
        p.packetCount = 99;
        p.lostPacketCount = 0x100000001;
        p.hardwareBytes = QByteArray("\xAA\xBB", 2);
        p.name = u"N"_s;
        p.presenceText = u"T"_s;
        p.mac = u"01:02:03:04:05:06"_s;
        p.presenceValue = -3;
        p.presenceTimedOut = false;
        p.osVersion = u"2"_s;
        p.softwareVersion = u"0.5.1"_s;
        p.useAppSettings = true;
        p.fixtureSettings = placement(1, 2, 90.0f, 0.5f);
        p.reportedSettings = placement(65535, 0, -12.5f, 1.7f);
        addRow("Event::Fixture", m,
               Bytes().i32(1)
                       .i64(-42)
                       .str(u"10.1.2.3"_s)
                       .i8(127)
                       .str(u"::1"_s)
                       .b(true)
                       .size(100, 20)
                       .size(-1, -1)
                       .i8(-1)
                       .d(3.0)
                       .d(0.125)
                       .i64(99)
                       .i64(0x100000001)
                       .bytes(QByteArray("\xAA\xBB", 2))
                       .str(u"N"_s)
                       .str(u"T"_s)
                       .str(u"01:02:03:04:05:06"_s)
                       .i64(-3)
                       .b(false)
                       .str(u"2"_s)
                       .str(u"0.5.1"_s)
                       .b(false)
                       .b(true)
                       .settings(1, 2, 90.0f, 0.5f)
                       .settings(65535, 0, -12.5f, 1.7f)
                       .data());
    }
    {
        Message<Event::FixtureImage> m;
        m.payload.fixtureId = 5;
        m.payload.image = QImage(3, 2, QImage::Format_RGB32);
        m.payload.image.fill(Qt::red);
        // The image part is Qt's own image encoding.
        QByteArray image;
        QDataStream imageStream(&image, QIODevice::WriteOnly);
        imageStream << m.payload.image;
        // Half of the encoded image is cut off here. The header and the id before it stay whole,
        // so the failure has to come from reading the image.
        addRow("Event::FixtureImage", m, Bytes().i32(0).i64(5).append(image).data(),
               image.size() / 2);
    }
    {
        Message<Event::FixturePool> m;
        m.payload.fixtureCount = 300;
        addRow("Event::FixturePool", m, Bytes().i32(0).i32(0).i32(300).data());
    }
    addRow("Event::TezInstance", Message<Event::TezInstance>(), Bytes().i32(0).data());
    {
        Message<Event::VideoBackend> m;
        m.payload.sources = { { u"HOST.local (CAM)"_s, u"127.0.0.1:5961"_s } };
        m.payload.sourceInfos = m.payload.sources;
        addRow("Event::VideoBackend", m,
               Bytes().i32(0)
                       .i32(0)
                       .u32(1)
                       .str(u"HOST.local (CAM)"_s)
                       .str(u"127.0.0.1:5961"_s)
                       .u32(1)
                       .str(u"HOST.local (CAM)"_s)
                       .str(u"127.0.0.1:5961"_s)
                       .data());
    }
    {
        Message<Event::VideoInput> m;
        m.payload.inputIndex = 0;
        m.payload.backendType = u"ndi"_s;
        m.payload.connected = true;
        m.payload.primarySource = u"A"_s;
        m.payload.secondarySource = u"B"_s;
        // Here the command and the event differ: Command::VideoInput writes primaryActive after
        // the secondary source, while these bytes end with that source. Neither this flag nor
        // activeSource is expected.
        m.payload.primaryActive = true;
        m.payload.activeSource = u"A"_s;
        addRow("Event::VideoInput", m,
               Bytes().i32(0)
                       .i32(0)
                       .str(u"ndi"_s)
                       .b(true)
                       .str(u"A"_s)
                       .str(u"B"_s)
                       .data());
    }
    {
        Message<Event::PeerController> m;
        m.payload.stateName = u"MASTER"_s;
        m.payload.ownId = 0x33445566;
        // -1 is written as FFFFFFFF, the same four bytes as a null string, for instance the host
        // of the second peer. Just the position tells them apart.
        m.payload.masterId = -1;
        m.payload.peers = { PeerState { 1, u"10.0.0.1"_s, u"a"_s },
                            PeerState { 2, u"10.0.0.2"_s, QString() } };
        m.payload.interfaceAddress = u"10.0.0.9"_s;
        m.payload.hostName = u"me"_s;
        addRow("Event::PeerController", m,
               Bytes().i32(0)
                       .i32(0)
                       .str(u"MASTER"_s)
                       .i32(0x33445566)
                       .i32(-1)
                       .u32(2)
                       .peer(1, u"10.0.0.1"_s, u"a"_s)
                       .peer(2, u"10.0.0.2"_s, QString())
                       .str(u"10.0.0.9"_s)
                       .str(u"me"_s)
                       .data());
    }
    {
        Message<Event::Stream> m;
        m.payload.streamIndex = 1;
        m.payload.running = false;
        addRow("Event::Stream", m, Bytes().i32(0).i32(1).b(false).data());
    }
    addRow("Event::StreamController", Message<Event::StreamController>(),
           Bytes().i32(0).data());
    {
        Message<Event::NetworkController> m;
        m.payload.interfaceName = u"en0"_s;
        addRow("Event::NetworkController", m, Bytes().i32(0).str(u"en0"_s).data());
    }
    {
        Message<Event::NetworkState> m;
        m.payload.interfaceName = u"tz0"_s;
        m.payload.exists = true;
        m.payload.linkUp = true;
        m.payload.address = u"10.0.0.1"_s;
        m.payload.statusBound = true;
        m.payload.problem = u"p"_s;
        m.payload.stateText = u"s"_s;
        addRow("Event::NetworkState", m,
               Bytes().i32(0)
                       .str(u"tz0"_s)
                       .b(true)
                       .b(true)
                       .str(u"10.0.0.1"_s)
                       .b(false)
                       .b(true)
                       .b(false)
                       .str(u"p"_s)
                       .str(u"s"_s)
                       .data());
    }
    {
        Message<Event::FixtureStatistics> m;
        m.payload.fixtureId = 0x1122334455667788;
        // The sample count takes 32 bits, the two request counters 64 each. The whole message has
        // 4 + 8 + 4 + 6 * 8 = 64 bytes.
        m.payload.roundTripSamples = 3;
        m.payload.roundTripMeanMs = 1.5;
        m.payload.roundTripDeviationMs = 0.25;
        m.payload.statusRequestsSent = 9;
        m.payload.statusRequestsUnanswered = 2;
        m.payload.datagramsWrittenPerSecond = 60.0;
        m.payload.datagramsFailedPerSecond = 0.5;
        addRow("Event::FixtureStatistics", m,
               Bytes().i32(0)
                       .i64(0x1122334455667788)
                       .i32(3)
                       .d(1.5)
                       .d(0.25)
                       .i64(9)
                       .i64(2)
                       .d(60.0)
                       .d(0.5)
                       .data());
    }
    {
        Message<Event::VideoState> m;
        m.payload.inputIndex = 1;
        m.payload.primaryOnAir = false;
        m.payload.primaryState = 3;
        m.payload.primaryReason = u"r"_s;
        m.payload.secondaryState = 2;
        m.payload.framesPerSecond = 30.0;
        m.payload.msSinceLastFrame = 40;
        m.payload.output = 1;
        addRow("Event::VideoState", m,
               Bytes().i32(0)
                       .i32(1)
                       .b(false)
                       .i32(3)
                       .str(u"r"_s)
                       .i32(2)
                       .str(QString())
                       .d(30.0)
                       .i64(40)
                       .i32(1)
                       .data());
    }
    {
        Message<Event::Output> m;
        m.payload.blackout = true;
        m.payload.blackoutLevel = 0.5;
        // One entry takes 8 + 12 + 1 + 4 = 25 bytes, "grid" being a 4-byte prefix and 8 bytes of
        // text. The "off" in front of the list is a default as well: an unset string field need
        // not be null.
        m.payload.fixtures = { FixtureOverride{ 7, u"grid"_s, true, 1500 } };
        addRow("Event::Output", m,
               Bytes().i32(0)
                       .b(true)
                       .d(0.0)
                       .d(0.5)
                       .d(1.0)
                       .d(0.0)
                       .d(1.0)
                       .b(false)
                       .str(u"off"_s)
                       .b(false)
                       .u32(1)
                       .i64(7)
                       .str(u"grid"_s)
                       .b(true)
                       .i32(1500)
                       .data());
    }
    {
        Message<Event::ShowState> m;
        m.payload.following = true;
        m.payload.masterId = 0x020000000001;
        m.payload.masterName = u"stage-a"_s;
        m.payload.whole = true;
        m.payload.replacesOwn = true;
        ShowPlacement placement;
        placement.fixtureId = 5;
        placement.name = u"Wall"_s;
        placement.useAppSettings = true;
        placement.stream = 2;
        placement.placement.position = QPoint(300, 200);
        // zoom is not set and is expected as 1.0, its default. The list of removed ids follows the
        // placements with a count of its own.
        placement.placement.rotation = 15.0f;
        m.payload.placements = { placement };
        m.payload.removed = { 9 };
        addRow("Event::ShowState", m,
               Bytes().i32(0)
                       .b(true)
                       .i64(0x020000000001)
                       .str(u"stage-a"_s)
                       .b(true)
                       .b(true)
                       .u32(1)
                       .i64(5)
                       .str(u"Wall"_s)
                       .b(true)
                       .i32(2)
                       .settings(300, 200, 15.0f, 1.0f)
                       .u32(1)
                       .i64(9)
                       .data());
    }
    {
        Message<Event::VideoFrame> m;
        m.header.action = 3;
        m.payload.inputIndex = 4;
        m.payload.primaryActive = true;
        addRow("Event::VideoFrame", m, Bytes().i32(3).data());
    }
}

// The order of the checks matters: once the bytes match the layout built by hand, the re-encoded
// ones are measured against bytes known to be right.
void tst_MessageDefinitions::layout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, reencoded);
    QFETCH(bool, decodes);
    QFETCH(bool, truncatedFails);

    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
    QVERIFY(decodes);
    QCOMPARE(reencoded.toHex(' '), bytes.toHex(' '));
    QVERIFY(truncatedFails);
}

// The first eight digits are the header's action 0, the next eight the string's length or its null
// marker. After decoding, the test asks just for isEmpty(), which holds for null and empty alike.
void tst_MessageDefinitions::stringsNullAndEmpty()
{
    Message<Event::NetworkController> null;
    Message<Event::NetworkController> empty;
    empty.payload.interfaceName = u""_s;
    QCOMPARE(encode(null).toHex(), "00000000ffffffff");
    QCOMPARE(encode(empty).toHex(), "0000000000000000");

    for (const QByteArray &bytes : { encode(null), encode(empty) }) {
        Message<Event::NetworkController> decoded;
        decoded.deserialize(bytes);
        QVERIFY(decoded.payload.interfaceName.isEmpty());
    }
}

// The index 2 is lost on the way: the decoded message keeps 0, the default, because the bytes end
// after the header.
void tst_MessageDefinitions::videoFrameIsNeverSerialized()
{
    Message<Event::VideoFrame> message;
    message.payload.inputIndex = 2;
    Message<Event::VideoFrame> decoded;
    decoded.deserialize(encode(message));
    QCOMPARE(decoded.payload.inputIndex, 0);
}

// The count promises 4294967280 peers and one follows. Reading has to stop when the data runs out
// instead of believing the count, so memory grows with the entries found and not with the number
// announced.
void tst_MessageDefinitions::damagedListCountFailsWithoutHugeAllocation()
{
    // A peer list announcing 0xFFFFFFF0 entries, then the data ends.
    const QByteArray bytes =
            Bytes().i32(0).i32(0).str(u"M"_s).i32(1).i32(2).u32(0xFFFFFFF0u).peer(1, u"a"_s, u"b"_s).data();
    Message<Event::PeerController> message;
    QDataStream stream(bytes);
    message.deserialize(stream);
    QCOMPARE(stream.status(), QDataStream::ReadPastEnd);
    // The peer that was read whole stays in the list, and the one on which the data ended is not
    // added. The list alone therefore looks valid; the stream's status is what tells a damaged
    // message.
    QCOMPARE(message.payload.peers.size(), 1);
}

// No GUI application is needed, since QImage works without one. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_MessageDefinitions)
#include "tst_messagedefinitions.moc"
