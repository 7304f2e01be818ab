/*
 * Turns show state messages into little-endian bytes and back. A message is a header with magic,
 * version, kind, two zero bytes and the payload length, then a payload that starts with the
 * sender's peer id. encode builds it through Writer, cutting long lists and texts but not checking
 * values. decode has payloadLength judge the header and then reads the payload through Reader,
 * whose first failure refuses the whole message. The write and read helpers must name the same
 * fields in the same order and width, because nothing in the bytes marks where a field begins.
 */
#include "showstatecodec.h"

#include <QSet>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcShowState, "libtez.showstate")

namespace {

constexpr char kMagic[4] = { 'T', 'Z', 'S', 'S' };
// Three flags share the value 1 without clashing because each goes into a flags byte of its own
// kind of record. Blackout and freeze share one byte and so need different bits. The read helpers
// mask out the bits they know and ignore the others.
constexpr quint8 kUseAppSettingsFlag = 0x01;
constexpr quint8 kBlackoutFlag = 0x01;
constexpr quint8 kFreezeFlag = 0x02;
constexpr quint8 kMutedFlag = 0x01;
// Positions go out as 16-bit numbers; a window may sit partly left of or above the frame.
constexpr qint32 kMinPosition = -65535;
constexpr qint32 kMaxPosition = 65535;
// The rotation code spans -360 to +360 degrees, the zoom code 0 to 64.
constexpr float kMaxRotation = 360.0f;
constexpr float kMaxZoom = 64.0f;
// One day, 86400000 ms, which fits a qint32. writeOutput does not clamp to it, so a longer time is
// encoded but refused by readOutput.
constexpr qint32 kMaxIdentifyMs = 24 * 3600 * 1000;

class Writer
{
public:
    // Callers name T outright, so the width in the message stays fixed even if the type of the
    // member written changes.
    template<typename T>
    void integer(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian<T>(value, bytes);
        m_bytes.append(bytes, sizeof(T));
    }
    // The argument's type picks the overload: a float takes four bytes, a double eight. Changing a
    // member from one to the other changes the format, and the matching real32 or real64 call has
    // to change with it.
    void real(float value) { integer<quint32>(std::bit_cast<quint32>(value)); }
    void real(double value) { integer<quint64>(std::bit_cast<quint64>(value)); }
    // A text cut to at most maxBytes of UTF-8, never inside a character.
    void text(const QString &value, qsizetype maxBytes)
    {
        QByteArray utf8 = value.toUtf8();
        if (utf8.size() > maxBytes) {
            // Steps back over continuation bytes to the start of the character that crosses the
            // limit. With a limit of 2, "aé" is 61 c3 a9: byte 2 is a9, a continuation, so end
            // moves to 1, where c3 starts the character, and "a" remains.
            qsizetype end = maxBytes;
            while (end > 0 && (quint8(utf8.at(end)) & 0xc0) == 0x80)
                --end;
            utf8.truncate(end);
        }
        // The length takes one byte, so maxBytes must not exceed 255.
        integer<quint8>(quint8(utf8.size()));
        m_bytes.append(utf8);
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads fields in order; the first one that does not fit, or does not hold a valid value, makes
// the reader fail with the reason, and every later read returns zeros.
class Reader
{
public:
    explicit Reader(QByteArrayView bytes) : m_bytes(bytes) { }

    template<typename T>
    T integer()
    {
        if (!take(sizeof(T)))
            return T {};
        // take has already moved the offset past the field, so the field starts sizeof(T) bytes
        // back: a quint32 at offset 4 leaves the offset at 8 and is read from 4.
        return qFromLittleEndian<T>(m_bytes.data() + m_offset - qsizetype(sizeof(T)));
    }
    float real32() { return std::bit_cast<float>(integer<quint32>()); }
    double real64() { return std::bit_cast<double>(integer<quint64>()); }
    QString text(qsizetype maxBytes, QString what)
    {
        const qsizetype length = integer<quint8>();
        if (length > maxBytes) {
            fail(u"%1 of %2 bytes, more than %3"_s.arg(what).arg(length).arg(maxBytes));
            return {};
        }
        if (!take(length))
            return {};
        const QByteArrayView bytes = m_bytes.sliced(m_offset - length, length);
        // Decoding replaces invalid bytes, which the comparison below reveals: a lone ff becomes
        // U+FFFD, which encodes as ef bf bd.
        const QString value = QString::fromUtf8(bytes);
        // A name or pattern that is not UTF-8 would not come back the same.
        if (value.toUtf8() != bytes)
            fail(u"%1 is not UTF-8"_s.arg(what));
        return value;
    }

    void fail(const QString &reason)
    {
        // Keeps the first reason, so later checks on the zeros that follow a failure cannot hide
        // its cause.
        if (m_error.isEmpty())
            m_error = reason;
    }
    [[nodiscard]] bool ok() const { return m_error.isEmpty(); }
    [[nodiscard]] qsizetype remaining() const { return m_bytes.size() - m_offset; }
    [[nodiscard]] QString error() const { return m_error; }

private:
    bool take(qsizetype count)
    {
        if (!ok())
            return false;
        if (remaining() < count) {
            fail(u"cut short at byte %1"_s.arg(m_offset));
            return false;
        }
        m_offset += count;
        return true;
    }

    QByteArrayView m_bytes;
    qsizetype m_offset = 0;
    QString m_error;
};

// Guards the cast of the kind byte to the enum in decode. A new kind must be added here too, or
// payloadLength refuses its header.
bool validKind(quint8 kind)
{
    using Kind = ShowStateMessage::Kind;
    return kind == quint8(Kind::Hello) || kind == quint8(Kind::Whole)
            || kind == quint8(Kind::Changes);
}

bool inRange(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void writePlacement(Writer &out, const ShowPlacement &entry)
{
    // The signed id travels as its bit pattern, and readPlacement casts it back, so negative ids
    // survive the trip.
    out.integer<quint64>(quint64(entry.fixtureId));
    out.integer<quint8>(entry.useAppSettings ? kUseAppSettingsFlag : 0);
    out.integer<quint8>(quint8(entry.stream));
    out.integer<qint32>(entry.placement.position.x());
    out.integer<qint32>(entry.placement.position.y());
    out.real(entry.placement.rotation);
    out.real(entry.placement.zoom);
    out.text(entry.name, ShowStateCodec::kMaxNameBytes);
}

ShowPlacement readPlacement(Reader &in)
{
    ShowPlacement entry;
    entry.fixtureId = qint64(in.integer<quint64>());
    const quint8 flags = in.integer<quint8>();
    entry.useAppSettings = flags & kUseAppSettingsFlag;
    entry.stream = in.integer<quint8>();
    // Read in two statements because the order in which function arguments are evaluated is
    // unspecified; inside the QPoint call, x and y could swap.
    const qint32 x = in.integer<qint32>();
    const qint32 y = in.integer<qint32>();
    entry.placement.position = QPoint(x, y);
    entry.placement.rotation = in.real32();
    entry.placement.zoom = in.real32();
    entry.name = in.text(ShowStateCodec::kMaxNameBytes, u"a fixture name"_s);
    if (!in.ok())
        return entry;
    // Limits are inclusive, except that a zoom of 0 is refused: 64 passes, 0 does not. inRange
    // also turns away NaN and infinity.
    if (entry.fixtureId == 0)
        in.fail(u"a placement of fixture id 0"_s);
    else if (x < kMinPosition || x > kMaxPosition || y < kMinPosition || y > kMaxPosition)
        in.fail(u"a position out of range"_s);
    else if (!inRange(entry.placement.rotation, -kMaxRotation, kMaxRotation))
        in.fail(u"a rotation out of range"_s);
    else if (!inRange(entry.placement.zoom, 0.0, kMaxZoom) || entry.placement.zoom == 0.0f)
        in.fail(u"a zoom out of range"_s);
    return entry;
}

void writeOutput(Writer &out, const ShowStateMessage::Output &output)
{
    out.integer<quint8>(quint8((output.blackout ? kBlackoutFlag : 0)
                               | (output.freeze ? kFreezeFlag : 0)));
    out.real(output.blackoutFadeSeconds);
    out.real(output.blackoutLevel);
    out.real(output.intensity);
    out.real(output.intensityFadeSeconds);
    out.real(output.intensityLevel);
    out.text(output.test, ShowStateCodec::kMaxPatternBytes);
    // The count and the loop below apply the same limit. If they differed, the reader would take
    // the following bytes for the wrong fields. Overrides past the limit are left out without
    // notice, and the limit itself must fit 16 bits.
    out.integer<quint16>(quint16(std::min(output.fixtures.size(), ShowStateCodec::kMaxOverrides)));
    for (qsizetype i = 0; i < output.fixtures.size() && i < ShowStateCodec::kMaxOverrides; ++i) {
        const FixtureOverride &entry = output.fixtures.at(i);
        out.integer<quint64>(quint64(entry.fixtureId));
        out.integer<quint8>(entry.muted ? kMutedFlag : 0);
        out.text(entry.test, ShowStateCodec::kMaxPatternBytes);
        out.integer<qint32>(entry.identifyRemainingMs);
    }
}

ShowStateMessage::Output readOutput(Reader &in)
{
    ShowStateMessage::Output output;
    const quint8 flags = in.integer<quint8>();
    output.blackout = flags & kBlackoutFlag;
    output.freeze = flags & kFreezeFlag;
    output.blackoutFadeSeconds = in.real64();
    output.blackoutLevel = in.real64();
    output.intensity = in.real64();
    output.intensityFadeSeconds = in.real64();
    output.intensityLevel = in.real64();
    output.test = in.text(ShowStateCodec::kMaxPatternBytes, u"a test pattern"_s);
    if (in.ok()
        && !(inRange(output.blackoutFadeSeconds, 0.0, ShowStateCodec::kMaxFadeSeconds)
             && inRange(output.intensityFadeSeconds, 0.0, ShowStateCodec::kMaxFadeSeconds)
             && inRange(output.blackoutLevel, 0.0, 1.0) && inRange(output.intensity, 0.0, 1.0)
             && inRange(output.intensityLevel, 0.0, 1.0))) {
        in.fail(u"an output level or fade out of range"_s);
    }
    // Reads as 0 once an earlier field has failed, so the loop below does not run then.
    const quint16 count = in.integer<quint16>();
    if (count > ShowStateCodec::kMaxOverrides) {
        in.fail(u"%1 fixture overrides, more than %2"_s.arg(count).arg(
                ShowStateCodec::kMaxOverrides));
        return output;
    }
    QSet<qint64> ids;
    for (quint16 i = 0; i < count && in.ok(); ++i) {
        FixtureOverride entry;
        entry.fixtureId = qint64(in.integer<quint64>());
        entry.muted = in.integer<quint8>() & kMutedFlag;
        entry.test = in.text(ShowStateCodec::kMaxPatternBytes, u"a test pattern"_s);
        entry.identifyRemainingMs = in.integer<qint32>();
        if (!in.ok())
            break;
        // One bad or repeated override fails the reader and with it the whole message; it is not
        // merely skipped.
        if (entry.fixtureId == 0 || entry.identifyRemainingMs < 0
            || entry.identifyRemainingMs > kMaxIdentifyMs) {
            in.fail(u"a fixture override out of range"_s);
        } else if (ids.contains(entry.fixtureId)) {
            in.fail(u"two overrides of one fixture"_s);
        } else {
            ids.insert(entry.fixtureId);
            output.fixtures.append(entry);
        }
    }
    return output;
}

} // namespace

// Values are written as they are, so the caller must supply what decode accepts, such as a peer id
// other than 0. Placements and removals past kMaxFixtures are dropped silently.
QByteArray ShowStateCodec::encode(const ShowStateMessage &message)
{
    Writer out;
    out.bytes().append(kMagic, sizeof(kMagic));
    out.integer<quint8>(kVersion);
    out.integer<quint8>(quint8(message.kind));
    out.integer<quint16>(0);
    out.integer<quint32>(0); // the payload length, filled in below
    out.integer<quint64>(message.peerId);
    // A hello ends after the peer id. Removals are written for changes alone, so a whole state's
    // removed list does not travel.
    if (message.kind != ShowStateMessage::Kind::Hello) {
        out.integer<quint32>(message.sequence);
        const qsizetype count = std::min(message.placements.size(), kMaxFixtures);
        out.integer<quint32>(quint32(count));
        for (qsizetype i = 0; i < count; ++i)
            writePlacement(out, message.placements.at(i));
        if (message.kind == ShowStateMessage::Kind::Changes) {
            const qsizetype removed = std::min(message.removed.size(), kMaxFixtures);
            out.integer<quint32>(quint32(removed));
            for (qsizetype i = 0; i < removed; ++i)
                out.integer<quint64>(quint64(message.removed.at(i)));
        }
        out.integer<quint8>(message.output ? 1 : 0);
        if (message.output)
            writeOutput(out, *message.output);
    }
    QByteArray &bytes = out.bytes();
    // The length sits at offset 8, after 4 bytes of magic, 1 of version, 1 of kind and 2 reserved.
    // It excludes the header: a hello's payload is the 8-byte peer id, so 8 is stored.
    qToLittleEndian<quint32>(quint32(bytes.size() - kHeaderSize), bytes.data() + 8);
    return bytes;
}

// Judges a message by its header alone, so a receiver can refuse it, or learn how many bytes to
// wait for, before the payload is there. The caller must pass at least kHeaderSize bytes; error
// may be null.
std::optional<quint32> ShowStateCodec::payloadLength(QByteArrayView header, QString *error)
{
    Q_ASSERT(header.size() >= kHeaderSize);
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (std::memcmp(header.data(), kMagic, sizeof(kMagic)) != 0)
        return refuse(u"not a show state message"_s);
    if (quint8(header.at(4)) != kVersion)
        return refuse(u"version %1, not %2"_s.arg(quint8(header.at(4))).arg(kVersion));
    if (!validKind(quint8(header.at(5))))
        return refuse(u"unknown kind %1"_s.arg(quint8(header.at(5))));
    if (header.at(6) != 0 || header.at(7) != 0)
        return refuse(u"reserved header bytes not zero"_s);
    const quint32 length = qFromLittleEndian<quint32>(header.data() + 8);
    if (length > kMaxPayloadBytes)
        return refuse(u"%1 bytes of payload, more than %2"_s.arg(length).arg(kMaxPayloadBytes));
    return length;
}

// Expects exactly one message, with neither missing nor extra bytes. On failure it returns
// nothing, and error, when given, holds the reason.
std::optional<ShowStateMessage> ShowStateCodec::decode(QByteArrayView bytes, QString *error)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    if (bytes.size() < kHeaderSize)
        return refuse(u"%1 bytes, shorter than a header"_s.arg(bytes.size()));
    const std::optional<quint32> length = payloadLength(bytes, error);
    if (!length)
        return std::nullopt;
    if (bytes.size() - kHeaderSize != qsizetype(*length))
        return refuse(u"the header announces %1 bytes of payload, %2 follow"_s.arg(*length).arg(
                bytes.size() - kHeaderSize));

    ShowStateMessage message;
    // The cast is sound because payloadLength has already refused unknown kinds.
    message.kind = ShowStateMessage::Kind(quint8(bytes.at(5)));
    Reader in(bytes.sliced(kHeaderSize));
    message.peerId = in.integer<quint64>();
    if (in.ok() && message.peerId == 0)
        in.fail(u"peer id 0"_s);
    if (message.kind != ShowStateMessage::Kind::Hello) {
        message.sequence = in.integer<quint32>();
        const quint32 count = in.integer<quint32>();
        if (count > quint32(kMaxFixtures))
            in.fail(u"%1 placements, more than %2"_s.arg(count).arg(kMaxFixtures));
        QSet<qint64> ids;
        // The count is not used to reserve memory. If it claims more entries than the payload
        // holds, the loop stops at the first one cut short.
        for (quint32 i = 0; i < count && in.ok(); ++i) {
            ShowPlacement entry = readPlacement(in);
            if (!in.ok())
                break;
            if (ids.contains(entry.fixtureId))
                in.fail(u"two placements of one fixture"_s);
            ids.insert(entry.fixtureId);
            message.placements.append(std::move(entry));
        }
        if (message.kind == ShowStateMessage::Kind::Changes) {
            const quint32 removed = in.integer<quint32>();
            if (removed > quint32(kMaxFixtures))
                in.fail(u"%1 removals, more than %2"_s.arg(removed).arg(kMaxFixtures));
            for (quint32 i = 0; i < removed && in.ok(); ++i) {
                const auto id = qint64(in.integer<quint64>());
                // Placements and removals are separate lists with no order between them, so a
                // fixture in both would have no clear outcome.
                if (in.ok() && (id == 0 || ids.contains(id)))
                    in.fail(u"a removal of fixture id 0 or of a fixture it places"_s);
                message.removed.append(id);
            }
        }
        const quint8 hasOutput = in.integer<quint8>();
        if (hasOutput > 1)
            in.fail(u"an output marker of %1"_s.arg(hasOutput));
        else if (hasOutput == 1)
            message.output = readOutput(in);
    }
    // The size check above compares only the header with the bytes given. This one catches fields
    // that end early, such as a hello with a 12-byte payload, which leaves 4 bytes unread.
    if (in.ok() && in.remaining() != 0)
        in.fail(u"%1 bytes after the message"_s.arg(in.remaining()));
    if (!in.ok())
        return refuse(in.error());
    return message;
}
