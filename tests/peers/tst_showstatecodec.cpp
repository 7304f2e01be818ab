/*
 * Checks the show state encoding from both sides: sample messages must survive encoding and
 * decoding, while damaged bytes must be refused. One sample, whole(), feeds most of the tests, and
 * the damaged rows are made by overwriting single fields of its encoding at fixed offsets, so the
 * sample, the offsets and the wire layout have to change together. The last two tests drive the
 * stream reader, first with two messages arriving byte by byte, then with a bare header whose
 * length is far too large.
 */
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <limits>

#include <libtez/peers/showstatecodec.h>
#include <libtez/peers/showstatereader.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 kMaster = 0x020000000001;

ShowPlacement placement(qint64 id, QPoint position, float rotation, const QString &name = {})
{
    ShowPlacement entry;
    entry.fixtureId = id;
    entry.name = name;
    entry.useAppSettings = true;
    entry.stream = 1;
    entry.placement.position = position;
    entry.placement.rotation = rotation;
    entry.placement.zoom = 1.25f;
    return entry;
}

// The refusal rows depend on this content: the first placement has id 1 and the second id 2, so
// overwriting the first id with 2 yields a duplicate, and a count of 3 claims one placement more
// than was written. Reordering or adding placements changes what those rows test.
ShowStateMessage whole()
{
    ShowStateMessage message;
    message.kind = ShowStateMessage::Kind::Whole;
    message.peerId = kMaster;
    message.sequence = 41;
    // The second name has 9 characters but takes 10 bytes in UTF-8, so a length counted in
    // characters would not survive the round trip.
    message.placements = { placement(1, { 300, 200 }, 15.0f, u"Wand links"_s),
                           placement(2, { -20, 600 }, -30.0f, u"Leuchte \u00fc"_s) };
    ShowStateMessage::Output output;
    output.blackout = true;
    output.blackoutFadeSeconds = 2.5;
    output.blackoutLevel = 0.4;
    output.intensity = 0.8;
    output.intensityLevel = 0.8;
    output.test = u"grid"_s;
    output.fixtures = { FixtureOverride { 2, u"red"_s, true, 1500 } };
    message.output = output;
    return message;
}

// Offsets into the encoding of whole(): header, then peer id, sequence and count.
constexpr qsizetype kCountOffset = ShowStateCodec::kHeaderSize + 12;
// The count takes four bytes. With the peer id starting at byte 12, the count sits at 24 and the
// first placement at 28.
constexpr qsizetype kFirstPlacement = kCountOffset + 4;

// Overwrites as many bytes as the replacement holds, so the total size stays the same and later
// offsets remain valid. A string literal passed here ends at its first zero byte, which is why
// zero fields are written through le() instead.
QByteArray patched(QByteArray bytes, qsizetype offset, QByteArray with)
{
    bytes.replace(offset, with.size(), with);
    return bytes;
}

// The explicit type at the call sets the width of the patch: le<quint32>(3) gives 03 00 00 00. A
// wider type than the field would also overwrite its neighbour.
template<typename T>
QByteArray le(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

} // namespace

// The show state channel's byte format: every kind of message comes back as it went, and each
// kind of damage is refused whole with a reason.
class tst_ShowStateCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void readerCutsTheStreamIntoMessages();
    void readerRefusesAnOversizedHeaderBeforeItsPayload();
};

void tst_ShowStateCodec::roundTrip_data()
{
    QTest::addColumn<ShowStateMessage>("message");

    ShowStateMessage hello;
    hello.kind = ShowStateMessage::Kind::Hello;
    hello.peerId = 0x020000000002;
    QTest::newRow("hello") << hello;
    QTest::newRow("whole with output") << whole();
    // Uses values at the edge of what must be accepted: the highest sequence, a coordinate of
    // 65535 and a rotation of exactly 360. The refusal rows step beyond them with 70000 and 361.
    ShowStateMessage changes;
    changes.kind = ShowStateMessage::Kind::Changes;
    changes.peerId = kMaster;
    changes.sequence = std::numeric_limits<quint32>::max();
    changes.placements = { placement(0x5a530a4d00640001, { 65535, 0 }, 360.0f) };
    changes.removed = { 7, 8 };
    QTest::newRow("changes without output") << changes;
    ShowStateMessage empty = whole();
    empty.placements.clear();
    empty.output.reset();
    QTest::newRow("whole, empty") << empty;
}

void tst_ShowStateCodec::roundTrip()
{
    QFETCH(ShowStateMessage, message);
    const QByteArray bytes = ShowStateCodec::encode(message);
    QString error;
    const std::optional<ShowStateMessage> decoded = ShowStateCodec::decode(bytes, &error);
    QVERIFY2(decoded, qPrintable(error));
    QCOMPARE(decoded->kind, message.kind);
    QCOMPARE(decoded->peerId, message.peerId);
    // A hello is built without a sequence, so only the other kinds are held to theirs.
    if (message.kind != ShowStateMessage::Kind::Hello)
        QCOMPARE(decoded->sequence, message.sequence);
    QCOMPARE(decoded->placements, message.placements);
    QCOMPARE(decoded->removed, message.removed);
    QCOMPARE(decoded->output.has_value(), message.output.has_value());
    if (message.output) {
        QCOMPARE(decoded->output->blackout, message.output->blackout);
        QCOMPARE(decoded->output->blackoutFadeSeconds, message.output->blackoutFadeSeconds);
        QCOMPARE(decoded->output->blackoutLevel, message.output->blackoutLevel);
        QCOMPARE(decoded->output->intensityLevel, message.output->intensityLevel);
        QCOMPARE(decoded->output->test, message.output->test);
        QCOMPARE(decoded->output->fixtures, message.output->fixtures);
    }
}

void tst_ShowStateCodec::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray good = ShowStateCodec::encode(whole());
    QTest::newRow("cut short") << good.chopped(1);
    QTest::newRow("shorter than a header") << good.first(11);
    QTest::newRow("a byte after the message") << good + '\0';
    QTest::newRow("not the magic") << patched(good, 0, "TZSX");
    QTest::newRow("version 2") << patched(good, 4, "\x02");
    QTest::newRow("unknown kind") << patched(good, 5, "X");
    QTest::newRow("reserved header byte") << patched(good, 6, "\x01");
    QTest::newRow("length beyond the limit")
            << patched(good, 8, le<quint32>(ShowStateCodec::kMaxPayloadBytes + 1));
    QTest::newRow("peer id 0") << patched(good, 12, le<quint64>(0));
    QTest::newRow("more placements than the limit")
            << patched(good, kCountOffset, le<quint32>(ShowStateCodec::kMaxFixtures + 1));
    QTest::newRow("count beyond the data") << patched(good, kCountOffset, le<quint32>(3));
    QTest::newRow("fixture id 0") << patched(good, kFirstPlacement, le<quint64>(0));
    QTest::newRow("two placements of one id")
            << patched(good, kFirstPlacement + 0, le<quint64>(2));
    QTest::newRow("position out of range")
            << patched(good, kFirstPlacement + 10, le<qint32>(70000));
    // NaN compares false with every bound, so a range check that only looks for values too small
    // or too large would let it pass.
    QTest::newRow("rotation NaN") << patched(
            good, kFirstPlacement + 18,
            le<quint32>(std::bit_cast<quint32>(std::numeric_limits<float>::quiet_NaN())));
    QTest::newRow("rotation beyond 360")
            << patched(good, kFirstPlacement + 18, le<quint32>(std::bit_cast<quint32>(361.0f)));
    QTest::newRow("zoom 0") << patched(good, kFirstPlacement + 22, le<quint32>(0));
    QTest::newRow("name longer than its limit") << patched(good, kFirstPlacement + 26, "\xff");
    // 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte. The length byte before the
    // name stays intact, so only the text is wrong.
    QTest::newRow("name not UTF-8") << patched(good, kFirstPlacement + 27, "\xc3\x28");

    // Without placements the output marker follows the count directly, at byte 28, and its offset
    // no longer depends on the lengths of names. The output then starts at 29, with the fade at 30
    // and the blackout level at 38, eight bytes each.
    ShowStateMessage output = whole();
    output.placements.clear();
    const QByteArray outputOnly = ShowStateCodec::encode(output);
    const qsizetype outputAt = kFirstPlacement + 1; // after the marker
    QTest::newRow("output marker 2") << patched(outputOnly, kFirstPlacement, "\x02");
    QTest::newRow("blackout level above 1") << patched(
            outputOnly, outputAt + 9, le<quint64>(std::bit_cast<quint64>(1.5)));
    QTest::newRow("negative fade") << patched(
            outputOnly, outputAt + 1, le<quint64>(std::bit_cast<quint64>(-1.0)));
}

// Any non-empty reason passes, so a row tests what its name says only if its patch breaks nothing
// else.
void tst_ShowStateCodec::refused()
{
    QFETCH(QByteArray, bytes);
    QString error;
    QVERIFY(!ShowStateCodec::decode(bytes, &error));
    QVERIFY(!error.isEmpty());
}

void tst_ShowStateCodec::readerCutsTheStreamIntoMessages()
{
    // The kind is left at its default, which the check on the second message expects to be Hello.
    ShowStateMessage hello;
    hello.peerId = 9;
    const QByteArray stream = ShowStateCodec::encode(whole()) + ShowStateCodec::encode(hello);
    ShowStateReader reader;
    QList<ShowStateMessage> messages;
    // Single bytes make the reader stop at every possible split, inside headers as well as
    // payloads; an incomplete message must yield nothing yet not count as a failure.
    for (const char byte : stream) {
        reader.append(QByteArrayView(&byte, 1));
        while (std::optional<ShowStateMessage> message = reader.next())
            messages.append(*message);
    }
    QVERIFY2(!reader.failed(), qPrintable(reader.error()));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).placements, whole().placements);
    QCOMPARE(messages.at(1).kind, ShowStateMessage::Kind::Hello);
    QCOMPARE(reader.pending(), 0);
}

void tst_ShowStateCodec::readerRefusesAnOversizedHeaderBeforeItsPayload()
{
    QByteArray header = ShowStateCodec::encode(whole()).first(ShowStateCodec::kHeaderSize);
    // Only the header is appended, so a reader that waited for the announced payload would return
    // nothing without failing. Requiring failed() shows that the length is judged as soon as the
    // header is there.
    header = patched(header, 8, le<quint32>(0xfffffff0u));
    ShowStateReader reader;
    reader.append(header);
    QVERIFY(!reader.next());
    QVERIFY(reader.failed());
    QVERIFY2(reader.error().contains(u"more than"_s), qPrintable(reader.error()));
}

QTEST_GUILESS_MAIN(tst_ShowStateCodec)

#include "tst_showstatecodec.moc"
