/*
 * Checks the OSC decoder and encoder against each other and against packets built by hand. The
 * small helpers write the fields of a packet, bundle() and nested() wrap packets, and describe()
 * turns decoded messages into a line of text that the tables can state. The decode tests feed
 * valid and malformed packets and compare the text or the error. The round trip then starts from
 * messages, encodes them and expects the same messages back, alone and in nested bundles.
 */
#include <QTest>
#include <QtEndian>

#include <bit>

#include "app/showcontrol/osccodec.h"

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(OscError)
Q_DECLARE_METATYPE(OscMessage)

namespace {

// Packet fields written out by hand, so that the decoder is checked against the format and
// not against the encoder.
QByteArray str(QByteArrayView text)
{
    // One zero byte is always added before the padding, so a text that already fills its block
    // grows by four: "/a" takes 4 bytes, "/abc" takes 8.
    QByteArray out = text.toByteArray();
    out.append('\0');
    while (out.size() % 4 != 0)
        out.append('\0');
    return out;
}

QByteArray i32(qint32 value)
{
    // All four bytes are written by the next call, so clearing them first would be wasted.
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray i64(qint64 value)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian(value, out.data());
    return out;
}

QByteArray f32(float value)
{
    // The bits are kept and only their type changes; a numeric conversion would turn 0.5 into 0.
    return i32(std::bit_cast<qint32>(value));
}

QByteArray bundle(const QList<QByteArray> &elements)
{
    // The header is 16 bytes: the name with its zero byte, then an eight-byte time tag. Each
    // element follows behind its own size.
    QByteArray out = "#bundle"_ba + '\0' + i64(1);
    for (const QByteArray &element : elements)
        out += i32(qint32(element.size())) + element;
    return out;
}

QByteArray nested(int depth, const QByteArray &inner)
{
    // Depth counts the bundles around the inner packet; 0 gives the packet back unchanged.
    QByteArray packet = inner;
    for (int i = 0; i < depth; ++i)
        packet = bundle({ packet });
    return packet;
}

// "/a i:1 f:0.5 | /b s:x": every message with its arguments by tag.
QString describe(const QList<OscMessage> &messages)
{
    QStringList parts;
    for (const OscMessage &message : messages) {
        QString part = QString::fromUtf8(message.address);
        for (const OscArgument &argument : message.arguments) {
            part += u' ' + QChar::fromLatin1(argument.tag);
            // Only the field that the tag uses is shown. Tags without data, such as T, F, N and I,
            // fall to the default and show as the bare letter.
            switch (argument.tag) {
            case 'i':
            case 'h':
            case 't':
            case 'c':
            case 'r':
            case 'm':
                part += u':' + QString::number(argument.integer);
                break;
            case 'f':
            case 'd':
                part += u':' + QString::number(argument.real);
                break;
            case 's':
            case 'S':
                part += u':' + QString::fromUtf8(argument.bytes);
                break;
            case 'b':
                part += u':' + QString::fromLatin1(argument.bytes.toHex());
                break;
            default:
                break;
            }
        }
        parts.append(part);
    }
    return parts.join(u" | "_s);
}

} // namespace

class tst_OscCodec : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void malformed_data();
    void malformed();
    void roundTrip_data();
    void roundTrip();
};

void tst_OscCodec::decode_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("messages");

    QTest::newRow("int and float") << str("/a") + str(",if") + i32(-7) + f32(0.5f)
                                   << u"/a i:-7 f:0.5"_s;
    // "xyz" is three characters and fills its block with the zero byte, while the address "/abc"
    // needs a second block.
    QTest::newRow("string filling its four bytes gets four more")
            << str("/abc") + str(",s") + str("xyz") << u"/abc s:xyz"_s;
    QTest::newRow("flags, nil and infinitum carry no data")
            << str("/t") + str(",TFNI") << u"/t T F N I"_s;
    // The size says 3 although 4 bytes follow: the padding is not part of the blob, as the hex
    // text 78797a shows.
    QTest::newRow("blob padded to four")
            << str("/b") + str(",b") + i32(3) + "xyz\0"_ba << u"/b b:78797a"_s;
    QTest::newRow("64-bit integer, double and time tag")
            << str("/w") + str(",hdt") + i64(-5) + i64(std::bit_cast<qint64>(2.25)) + i64(9)
            << u"/w h:-5 d:2.25 t:9"_s;
    // A packet that ends after the address is accepted as a message without arguments.
    QTest::newRow("no type tags at all") << str("/old") << u"/old"_s;
    QTest::newRow("bundle of two, in order")
            << bundle({ str("/one") + str(",i") + i32(1), str("/two") + str(",") })
            << u"/one i:1 | /two"_s;
    // The deepest nesting still accepted; the malformed table has the same with one bundle more.
    QTest::newRow("bundles nested to the limit")
            << nested(OscCodec::kMaximumBundleDepth, str("/deep") + str(","))
            << u"/deep"_s;
    // Valid, but without messages: decode() returns an empty list, not a missing one.
    QTest::newRow("empty bundle") << bundle({}) << QString();
}

void tst_OscCodec::decode()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, messages);
    // Starts with a value other than None, so the comparison below proves that decode() writes it
    // on success too.
    OscError error = OscError::TooDeep;
    const std::optional<QList<OscMessage>> decoded = OscCodec::decode(packet, &error);
    QVERIFY2(decoded, qPrintable(OscCodec::errorText(error)));
    QCOMPARE(error, OscError::None);
    QCOMPARE(describe(*decoded), messages);
}

void tst_OscCodec::malformed_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<OscError>("error");

    // A valid message of 12 bytes, from which several rows are made by adding or wrapping.
    const QByteArray ok = str("/a") + str(",i") + i32(1);
    // One bare address more than a packet may hold.
    QList<QByteArray> many(OscCodec::kMaximumMessages + 1, str("/m"));
    QTest::newRow("empty") << QByteArray() << OscError::Truncated;
    QTest::newRow("size not a multiple of 4") << ok + "x"_ba << OscError::Truncated;
    QTest::newRow("address without slash") << str("a") + str(",") << OscError::BadAddress;
    QTest::newRow("address with a control character")
            << str("/a\x01") + str(",") << OscError::BadAddress;
    // Four bytes pass the check on the size, so it is the missing zero byte that makes this one
    // fail.
    QTest::newRow("address without terminator") << "/abc"_ba << OscError::Truncated;
    QTest::newRow("type tags without comma") << str("/a") + str("i") + i32(1)
                                             << OscError::BadTypeTags;
    QTest::newRow("unknown type tag") << str("/a") + str(",x") + i32(1) << OscError::UnknownType;
    // Two integers announced, one present.
    QTest::newRow("integer missing") << str("/a") + str(",ii") + i32(1) << OscError::Truncated;
    QTest::newRow("string unterminated")
            << str("/a") + str(",s") + "abcd"_ba << OscError::Truncated;
    // The blob claims 64 bytes where 4 are left; the size must be checked before anything is read
    // by it.
    QTest::newRow("blob longer than the packet")
            << str("/a") + str(",b") + i32(64) + "xyz\0"_ba << OscError::Truncated;
    // A signed size below zero must not slip past a check made only against the bytes left.
    QTest::newRow("blob of negative size")
            << str("/a") + str(",b") + i32(-4) + "xyz\0"_ba << OscError::Truncated;
    QTest::newRow("bytes after the arguments") << ok + i32(2) << OscError::TrailingBytes;
    // T carries no data, so nothing is missing from the packet and only the number of tags is
    // wrong.
    QTest::newRow("too many arguments")
            << str("/a") + str(",TTTTTTTTTTTTTTTTT") << OscError::TooManyArguments;
    QTest::newRow("bundle element past the end")
            << "#bundle"_ba + '\0' + i64(1) + i32(64) + ok << OscError::Truncated;
    // Four bytes follow the size of 3, so the element does not run past the end; the size itself
    // is what is refused.
    QTest::newRow("bundle element of odd size")
            << "#bundle"_ba + '\0' + i64(1) + i32(3) + "/a\0\0"_ba << OscError::Truncated;
    QTest::newRow("bundle element of size 0")
            << "#bundle"_ba + '\0' + i64(1) + i32(0) << OscError::Truncated;
    QTest::newRow("bundle without time tag") << "#bundle"_ba + '\0' << OscError::Truncated;
    QTest::newRow("bundles nested too deep")
            << nested(OscCodec::kMaximumBundleDepth + 1, ok) << OscError::TooDeep;
    QTest::newRow("too many messages") << bundle(many) << OscError::TooManyMessages;
    // The first message is complete, yet nothing of the bundle is returned, so a caller cannot act
    // on half of one.
    QTest::newRow("a bad message spoils the bundle")
            << bundle({ ok, str("/b") + str(",i") }) << OscError::Truncated;
}

void tst_OscCodec::malformed()
{
    QFETCH(QByteArray, packet);
    QFETCH(OscError, error);
    OscError reported = OscError::None;
    const std::optional<QList<OscMessage>> decoded = OscCodec::decode(packet, &reported);
    // Decoding is expected to fail, and value_or() then gives describe() an empty list where
    // dereferencing would be undefined.
    QVERIFY2(!decoded, qPrintable(describe(decoded.value_or(QList<OscMessage>()))));
    QCOMPARE(reported, error);
}

void tst_OscCodec::roundTrip_data()
{
    QTest::addColumn<OscMessage>("message");

    // The reals are exact in binary, so they can be compared for equality. The 64-bit value does
    // not fit in 32 bits, the text is not ASCII, and the blob begins with a zero byte, so a
    // shortened or zero-terminated copy would show.
    QTest::newRow("every type")
            << OscMessage { "/all",
                            { OscArgument::int32(-3), OscArgument::float32(0.25f),
                              OscArgument::string(u"grün"_s), OscArgument::flag(true),
                              OscArgument::flag(false), { 'b', 0, 0.0, "\x00\x01\x02"_ba },
                              { 'h', -(qint64(1) << 40), 0.0, {} }, { 'd', 0, -1.5, {} },
                              { 'N', 0, 0.0, {} }, { 'I', 0, 0.0, {} } } };
    QTest::newRow("no arguments") << OscMessage { "/vendrel/state", {} };
    QTest::newRow("empty string and blob")
            << OscMessage { "/e", { OscArgument::string(QByteArray()), { 'b', 0, 0.0, {} } } };
}

void tst_OscCodec::roundTrip()
{
    QFETCH(OscMessage, message);
    const QByteArray packet = OscCodec::encode(message);
    QCOMPARE(packet.size() % 4, 0);
    const std::optional<QList<OscMessage>> once = OscCodec::decode(packet);
    QVERIFY(once);
    // Compared as text first, because a failure then prints both sides; the equality after it
    // covers every field that the operator compares.
    QCOMPARE(describe(*once), describe({ message }));
    QVERIFY(*once == QList<OscMessage> { message });
    // The packet once directly and once in an inner bundle: the result is a flat list in which
    // nesting leaves no trace.
    const QByteArray twice = OscCodec::encodeBundle({ packet, OscCodec::encodeBundle({ packet }) });
    const std::optional<QList<OscMessage>> both = OscCodec::decode(twice);
    QVERIFY(both);
    // The inner parentheses keep the macro from splitting its argument at the comma between the
    // braces.
    QVERIFY((*both == QList<OscMessage> { message, message }));
}

QTEST_GUILESS_MAIN(tst_OscCodec)
#include "tst_osccodec.moc"
