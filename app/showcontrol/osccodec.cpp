/*
 * Converts between OSC packets as bytes and lists of OscMessage. Decoding walks a packet
 * recursively: an element is a message or a bundle of sized elements, and Decoder gathers the
 * messages in packet order into one flat list while a Reader steps through the fields of each
 * element. The first error stops the walk and drops what was gathered, so a packet is taken whole
 * or not at all. Encoding writes the same layout, and encodeBundle wraps elements that are already
 * encoded.
 */
#include "osccodec.h"

#include <QtEndian>

#include <bit>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The explicit length keeps the NUL in the view, so the mark is the full 8 bytes; built from the
// literal alone, the view would stop after 7.
constexpr QByteArrayView kBundleMark("#bundle\0", 8);
// The time tag that means "immediately".
constexpr quint64 kImmediately = 1;

// Reads the fields of one message or bundle, each a multiple of 4 bytes, big-endian; every read
// checks the length left first.
class Reader
{
public:
    // Borrows the data: the bytes must outlive the reader and the views it returns.
    explicit Reader(QByteArrayView data) : m_data(data) { }

    // No read moves past the end, so testing for equality is enough.
    [[nodiscard]] bool atEnd() const { return m_position == m_data.size(); }
    [[nodiscard]] qsizetype left() const { return m_data.size() - m_position; }

    // Returns the text without its NUL and moves past the padding. Adding 4 before rounding down
    // leaves room for the NUL: 3 characters take 4 bytes, and 4 take 8.
    std::optional<QByteArrayView> string()
    {
        const qsizetype end = m_data.indexOf('\0', m_position);
        if (end < 0)
            return std::nullopt;
        const QByteArrayView text = m_data.sliced(m_position, end - m_position);
        // The terminator and the padding up to the next multiple of 4.
        const qsizetype padded = (text.size() + 4) & ~qsizetype(3);
        if (padded > left())
            return std::nullopt;
        m_position += padded;
        return text;
    }

    // Reads a size, that many bytes, and padding without a terminator: 5 bytes take up 8, and 4
    // take up just 4.
    std::optional<QByteArrayView> blob()
    {
        const std::optional<qint32> size = int32();
        // The size comes from the packet, so it is checked before it is rounded or used to slice.
        // A negative one needs its own test, as it would pass for less than what is left.
        if (!size || *size < 0 || *size > left())
            return std::nullopt;
        const qsizetype padded = (qsizetype(*size) + 3) & ~qsizetype(3);
        if (padded > left())
            return std::nullopt;
        const QByteArrayView bytes = m_data.sliced(m_position, *size);
        m_position += padded;
        return bytes;
    }

    // The wire order is big-endian whatever the host uses, and qFromBigEndian also reads from
    // unaligned addresses.
    std::optional<qint32> int32()
    {
        if (left() < 4)
            return std::nullopt;
        const qint32 value = qFromBigEndian<qint32>(m_data.data() + m_position);
        m_position += 4;
        return value;
    }

    std::optional<qint64> int64()
    {
        if (left() < 8)
            return std::nullopt;
        const qint64 value = qFromBigEndian<qint64>(m_data.data() + m_position);
        m_position += 8;
        return value;
    }

    // Moves by exactly count, without padding. Bundle element sizes arrive here straight from the
    // packet, hence the test for a negative count.
    std::optional<QByteArrayView> bytes(qsizetype count)
    {
        if (count < 0 || count > left())
            return std::nullopt;
        const QByteArrayView view = m_data.sliced(m_position, count);
        m_position += count;
        return view;
    }

private:
    QByteArrayView m_data;
    qsizetype m_position = 0;
};

// Asks for a leading slash, which also rules out empty text, and for no ASCII control characters.
// Spaces and bytes from 0x80 up pass.
bool isAddress(QByteArrayView text)
{
    if (!text.startsWith('/'))
        return false;
    for (const char c : text) {
        // char may be signed: without the cast, a byte such as 0xc3 would be negative and count as
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

// Serves a single packet. The messages and the error gather in members that are not reset, so a
// second run would start with the first one's messages.
class Decoder
{
public:
    // A bundle without elements gives an empty list, which is not the same as the nullopt of a
    // broken packet.
    std::optional<QList<OscMessage>> run(QByteArrayView packet)
    {
        if (!element(packet, 0))
            return std::nullopt;
        return m_messages;
    }

    OscError error() const { return m_error; }

private:
    // Returns false so that callers can record the error and leave in one statement.
    bool fail(OscError error)
    {
        m_error = error;
        return false;
    }

    // Takes the whole packet as well as the elements inside bundles, so the size rule holds at
    // each level. Whatever lacks the bundle mark is read as a message and must then pass the
    // address check.
    bool element(QByteArrayView data, int depth)
    {
        if (data.isEmpty() || data.size() % 4 != 0)
            return fail(OscError::Truncated);
        if (data.startsWith(kBundleMark))
            return bundle(data, depth);
        return message(data);
    }

    // depth is the number of bundles around this one, 0 for the outermost. The packet decides the
    // nesting, so the limit is what bounds the recursion through element.
    bool bundle(QByteArrayView data, int depth)
    {
        if (depth >= OscCodec::kMaximumBundleDepth)
            return fail(OscError::TooDeep);
        Reader reader(data);
        // element has already matched the mark; this moves past it and the 8-byte time tag, whose
        // value is not kept.
        if (!reader.bytes(kBundleMark.size()) || !reader.int64())
            return fail(OscError::Truncated);
        while (!reader.atEnd()) {
            const std::optional<qint32> size = reader.int32();
            if (!size)
                return fail(OscError::Truncated);
            // A negative size or one beyond the remaining bytes fails here; a size of 0 passes and
            // is then refused by element as empty.
            const std::optional<QByteArrayView> content = reader.bytes(*size);
            if (!content)
                return fail(OscError::Truncated);
            if (!element(*content, depth + 1))
                return false;
        }
        return true;
    }

    bool message(QByteArrayView data)
    {
        // Nested bundles share one list, so the limit counts the messages of the whole packet.
        if (m_messages.size() >= OscCodec::kMaximumMessages)
            return fail(OscError::TooManyMessages);
        Reader reader(data);
        const std::optional<QByteArrayView> address = reader.string();
        if (!address)
            return fail(OscError::Truncated);
        if (!isAddress(*address))
            return fail(OscError::BadAddress);
        OscMessage result;
        // toByteArray copies, so the message no longer depends on the packet's memory.
        result.address = address->toByteArray();
        // Old senders leave out the type tags of a message without arguments.
        if (!reader.atEnd()) {
            const std::optional<QByteArrayView> tags = reader.string();
            if (!tags)
                return fail(OscError::Truncated);
            if (!tags->startsWith(','))
                return fail(OscError::BadTypeTags);
            // The leading comma is not an argument: ",if" has 3 characters and announces 2
            // arguments.
            if (tags->size() - 1 > OscCodec::kMaximumArguments)
                return fail(OscError::TooManyArguments);
            for (const char tag : tags->sliced(1)) {
                // The new variable hides the member function of the same name even in its own
                // initializer, hence this->. When nothing comes back, the member has already set
                // the error.
                const std::optional<OscArgument> argument = this->argument(reader, tag);
                if (!argument)
                    return false;
                result.arguments.append(*argument);
            }
            // The tags must account for all the data; a tag string of just "," is valid when
            // nothing follows it.
            if (!reader.atEnd())
                return fail(OscError::TrailingBytes);
        }
        m_messages.append(result);
        return true;
    }

    std::optional<OscArgument> argument(Reader &reader, char tag)
    {
        OscArgument argument;
        argument.tag = tag;
        switch (tag) {
        case 'i':
        case 'c':
        case 'r':
        case 'm':
            if (const std::optional<qint32> value = reader.int32()) {
                argument.integer = *value;
                return argument;
            }
            break;
        case 'h':
        case 't':
            if (const std::optional<qint64> value = reader.int64()) {
                argument.integer = *value;
                return argument;
            }
            break;
        case 'f':
            if (const std::optional<qint32> bits = reader.int32()) {
                // Reinterprets the 32 bits as a float and widens it: 0x3f800000 becomes 1.0. NaN
                // and the infinities are passed on for the user of the value to judge.
                argument.real = double(std::bit_cast<float>(*bits));
                return argument;
            }
            break;
        case 'd':
            if (const std::optional<qint64> bits = reader.int64()) {
                argument.real = std::bit_cast<double>(*bits);
                return argument;
            }
            break;
        case 's':
        case 'S':
            if (const std::optional<QByteArrayView> text = reader.string()) {
                argument.bytes = text->toByteArray();
                return argument;
            }
            break;
        case 'b':
            if (const std::optional<QByteArrayView> bytes = reader.blob()) {
                argument.bytes = bytes->toByteArray();
                return argument;
            }
            break;
        case 'T':
        case 'F':
        case 'N':
        case 'I':
            return argument;
        default:
            m_error = OscError::UnknownType;
            return std::nullopt;
        }
        m_error = OscError::Truncated;
        return std::nullopt;
    }

    QList<OscMessage> m_messages;
    OscError m_error = OscError::None;
};

void appendInt32(QByteArray &out, qint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void appendInt64(QByteArray &out, qint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

// Pads by the length of bytes alone, so out must already end on a multiple of 4. With the
// terminator 3 bytes become 4 and 4 become 8; without it 4 stay 4.
void appendPadded(QByteArray &out, QByteArrayView bytes, bool terminated)
{
    out.append(bytes);
    qsizetype size = bytes.size();
    if (terminated) {
        out.append('\0');
        ++size;
    }
    while (size % 4 != 0) {
        out.append('\0');
        ++size;
    }
}

// A text argument or address stops at its first NUL on the wire, so it is cut there.
QByteArrayView untilNul(const QByteArray &text)
{
    // The view points into text, which must outlive it.
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? QByteArrayView(text) : QByteArrayView(text).first(end);
}

} // namespace

namespace OscCodec {

// error may be null. Otherwise it is written on success too, as None, so an older value does not
// linger.
std::optional<QList<OscMessage>> decode(QByteArrayView packet, OscError *error)
{
    Decoder decoder;
    std::optional<QList<OscMessage>> messages = decoder.run(packet);
    if (error)
        *error = decoder.error();
    return messages;
}

// All tags precede all data on the wire, hence the two passes over the arguments. The tag string
// is written even without arguments: "/a" alone gives 8 bytes, 4 for the address and 4 for the
// padded comma.
QByteArray encode(const OscMessage &message)
{
    QByteArray out;
    appendPadded(out, untilNul(message.address), true);
    QByteArray tags(1, ',');
    for (const OscArgument &argument : message.arguments)
        tags.append(argument.tag);
    appendPadded(out, tags, true);
    for (const OscArgument &argument : message.arguments) {
        switch (argument.tag) {
        case 'i':
        case 'c':
        case 'r':
        case 'm':
            appendInt32(out, qint32(argument.integer));
            break;
        case 'h':
        case 't':
            appendInt64(out, argument.integer);
            break;
        case 'f':
            // The double is narrowed to a float before its bits are taken, so precision can be
            // lost: 0.1 comes back from decode as about 0.1000000015.
            appendInt32(out, std::bit_cast<qint32>(float(argument.real)));
            break;
        case 'd':
            appendInt64(out, std::bit_cast<qint64>(argument.real));
            break;
        case 's':
        case 'S':
            appendPadded(out, untilNul(argument.bytes), true);
            break;
        case 'b':
            // The size leaves out the padding, so that a reader can tell the data from the filler.
            appendInt32(out, qint32(argument.bytes.size()));
            appendPadded(out, argument.bytes, false);
            break;
        default:
            break;
        }
    }
    return out;
}

// Each element must already be encoded, with a length that is a multiple of 4, as encode gives;
// decode refuses others. Two elements of 8 bytes make 16 + 2 * (4 + 8) = 40 bytes, and an empty
// list leaves the 16-byte header.
QByteArray encodeBundle(const QList<QByteArray> &elements)
{
    QByteArray out;
    out.append(kBundleMark);
    appendInt64(out, qint64(kImmediately));
    for (const QByteArray &element : elements) {
        appendInt32(out, qint32(element.size()));
        out.append(element);
    }
    return out;
}

// As the switch has no default, compilers can point out an enumerator without a text; the empty
// string remains for values outside the enum.
QString errorText(OscError error)
{
    switch (error) {
    case OscError::None:
        return u"no error"_s;
    case OscError::Truncated:
        return u"truncated or misaligned"_s;
    case OscError::BadAddress:
        return u"not an OSC address"_s;
    case OscError::BadTypeTags:
        return u"no type tags"_s;
    case OscError::UnknownType:
        return u"unknown argument type"_s;
    case OscError::TooManyArguments:
        return u"too many arguments"_s;
    case OscError::TooDeep:
        return u"bundles nested too deep"_s;
    case OscError::TooManyMessages:
        return u"too many messages"_s;
    case OscError::TrailingBytes:
        return u"bytes after the arguments"_s;
    }
    return {};
}

} // namespace OscCodec
