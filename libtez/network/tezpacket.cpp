/*
 * Converts between raw datagrams and typed packets, with one letter table serving both directions.
 * Parsing starts from a cleared packet, identifies the header, copies the payload and only then
 * accepts checksum and length. Building collects payload through append() and checks the length
 * when toBytes() is called. The flag m_locallyBuilt separates the two: it decides whether append()
 * has an effect and how isValid() reaches its answer.
 */
#include "tezpacket.h"

#include <cstring>

#include <array>
#include <limits>
#include <utility>

#include <QLoggingCategory>
#include <QtEndian>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcTezPacket, "libtez.tezpacket")

namespace {

constexpr char kVersionLetter = '1';

// Type letters in the order of PacketType's values.
constexpr std::array<std::pair<TezPacket::PacketType, char>, 5> kTypeLetters{ {
        { TezPacket::PacketType::Data, 'D' },
        { TezPacket::PacketType::Status, 'S' },
        { TezPacket::PacketType::Presence, 'P' },
        { TezPacket::PacketType::HostPresence, 'H' },
        { TezPacket::PacketType::MasterHealth, 'M' },
} };

TezPacket::PacketType typeOfHeader(QByteArrayView bytes)
{
    // The size test comes first because the indexing after it, and parse()'s reads of bytes 4 to
    // 7, rely on a complete header.
    if (bytes.size() < TezPacket::kHeaderSize || bytes[0] != 'T' || bytes[1] != 'E'
        || bytes[2] != 'Z')
        return TezPacket::PacketType::Invalid;
    for (const auto &[type, letter] : kTypeLetters) {
        if (bytes[3] == letter)
            return type;
    }
    return TezPacket::PacketType::Invalid;
}

char letterOf(TezPacket::PacketType type)
{
    for (const auto &[candidate, letter] : kTypeLetters) {
        if (candidate == type)
            return letter;
    }
    return '\0';
}

} // namespace

TezPacket::TezPacket(PacketType type)
    : m_type(type), m_locallyBuilt(true), m_headerValid(type != PacketType::Invalid)
{
}

TezPacket::TezPacket(const QNetworkDatagram &datagram)
{
    parse(datagram);
}

bool TezPacket::parse(const QNetworkDatagram &datagram)
{
    // The temporary array lives until the inner parse() returns, which is long enough because the
    // payload is copied there.
    return parse(QByteArrayView(datagram.data()));
}

bool TezPacket::parse(QByteArrayView bytes)
{
    // Also resets m_locallyBuilt, so a packet built here before ignores append() once it has
    // parsed something.
    clear();
    const PacketType type = typeOfHeader(bytes);
    if (type == PacketType::Invalid)
        return false;

    m_type = type;
    m_version = static_cast<quint8>(bytes[4]);
    // Byte 5 is reserved and ignored.
    m_payload = bytes.sliced(kHeaderSize).toByteArray();

    const quint16 checksum = qFromLittleEndian<quint16>(bytes.data() + 6);
    // From here on a rejected packet keeps its type, version and payload; only m_headerValid,
    // still false, marks it as invalid.
    if (checksum != 0)
        return false;
    // A Status datagram, for example, needs at least 8 + 32 = 40 bytes; longer payloads are
    // accepted and kept whole.
    if (m_payload.size() < minimumPayloadSize(type))
        return false;
    m_headerValid = true;
    return true;
}

bool TezPacket::isValid() const
{
    if (!m_locallyBuilt)
        return m_headerValid;
    // Evaluated on each call, since append() can make a packet valid that was too short before.
    return m_type != PacketType::Invalid && m_payload.size() >= minimumPayloadSize(m_type);
}

QByteArray TezPacket::toBytes() const
{
    if (!isValid())
        return {};

    QByteArray bytes;
    bytes.reserve(kHeaderSize + m_payload.size());
    bytes.append("TEZ", 3);
    bytes.append(letterOf(m_type));
    bytes.append(kVersionLetter);
    bytes.append('\0');
    const quint16 checksum = calculateChecksum(m_payload);
    std::array<char, 2> checksumBytes{};
    // Fixes the byte order on the wire whatever the host's own order is.
    qToLittleEndian(checksum, checksumBytes.data());
    bytes.append(checksumBytes.data(), checksumBytes.size());
    bytes.append(m_payload);
    return bytes;
}

QByteArray TezPacket::outgoing(PacketType type, qsizetype payloadLength)
{
    // The payload bytes are indeterminate until the caller writes them, so all payloadLength of
    // them must be filled. Unlike toBytes(), nothing here checks the type or the minimum length.
    QByteArray bytes(kHeaderSize + payloadLength, Qt::Uninitialized);
    char *header = bytes.data();
    std::memcpy(header, "TEZ", 3);
    header[3] = letterOf(type);
    header[4] = kVersionLetter;
    header[5] = '\0';
    // This protocol version carries no checksum: the field is 0 (calculateChecksum()).
    header[6] = '\0';
    header[7] = '\0';
    return bytes;
}

QNetworkDatagram TezPacket::toDatagram(const QHostAddress &address, quint16 port) const
{
    QByteArray bytes = toBytes();
    if (bytes.isEmpty()) {
        qCDebug(lcTezPacket) << "TezPacket::toDatagram(): Cannot assemble packet!";
        return {};
    }
    return QNetworkDatagram(std::move(bytes), address, port);
}

void TezPacket::append(const QByteArray &bytes)
{
    // A default-constructed or cleared packet is not locally built either, so it ignores the bytes
    // too.
    if (m_locallyBuilt)
        m_payload.append(bytes);
}

void TezPacket::append(const void *data, qsizetype length)
{
    if (m_locallyBuilt && data && length > 0)
        m_payload.append(static_cast<const char *>(data), length);
}

void TezPacket::clear()
{
    *this = TezPacket();
}

TezPacket::PacketType TezPacket::checkPacketType(const QByteArray &bytes)
{
    return typeOfHeader(bytes);
}

TezPacket::PacketType TezPacket::checkPacketType(const QNetworkDatagram &datagram)
{
    return typeOfHeader(datagram.data());
}

qsizetype TezPacket::minimumPayloadSize(PacketType type)
{
    switch (type) {
    case PacketType::Data:
        return 38;
    case PacketType::Status:
        return 32;
    case PacketType::Presence:
        return 232;
    case PacketType::HostPresence:
        return 304;
    case PacketType::MasterHealth:
        return 12;
    case PacketType::Invalid:
        break;
    }
    // No payload reaches this size, so a length comparison for Invalid fails without a special
    // case.
    return std::numeric_limits<qsizetype>::max();
}

quint16 TezPacket::calculateChecksum(const QByteArray &bytes)
{
    // This protocol version carries no checksum; receivers insist on the field being 0.
    Q_UNUSED(bytes);
    return 0;
}
