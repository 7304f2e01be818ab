#include "simpackets.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SimPackets {

namespace {

constexpr float kRotationScale = 91.01945f;
constexpr float kRotationZero = 32767.0f;

template<typename T>
void put(QByteArray &bytes, qsizetype offset, T value)
{
    Q_ASSERT(offset + qsizetype(sizeof(T)) <= bytes.size());
    qToLittleEndian(value, bytes.data() + offset);
}

template<typename T>
T get(QByteArrayView bytes, qsizetype offset)
{
    Q_ASSERT(offset + qsizetype(sizeof(T)) <= bytes.size());
    return qFromLittleEndian<T>(bytes.data() + offset);
}

// UTF-8 of text, cut to at most width bytes without splitting a character; the field is
// zero-padded, and a text of exactly width bytes fills it without a terminating zero.
void putText(QByteArray &bytes, qsizetype offset, qsizetype width, const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > width) {
        qsizetype cut = width;
        // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
        while (cut > 0 && (quint8(utf8.at(cut)) & 0xc0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    std::memcpy(bytes.data() + offset, utf8.constData(), size_t(utf8.size()));
}

} // namespace

QByteArray header(char type, char version)
{
    QByteArray bytes(kHeaderSize, '\0');
    bytes[0] = 'T';
    bytes[1] = 'E';
    bytes[2] = 'Z';
    bytes[3] = type;
    bytes[4] = version;
    return bytes;
}

QByteArray presencePayload(const SimFixture &fixture)
{
    QByteArray payload(kPresencePayloadSize, '\0');
    put<quint64>(payload, 0, fixture.id);
    // 8..15: a value fixtures may use freely; the simulator leaves it 0.
    std::memcpy(payload.data() + 16, fixture.mac.data(), fixture.mac.size());
    qToBigEndian<quint32>(fixture.address.toIPv4Address(), payload.data() + 22);
    payload[30] = fixture.useAppSettings ? 0x01 : 0x00;
    putText(payload, 38, 128, fixture.name);
    putText(payload, 166, 32, fixture.model);
    // 208..223: no IPv6 address (all zero).
    put<quint32>(payload, 224, fixture.osVersion);
    put<quint32>(payload, 228, fixture.softwareVersion);
    return payload;
}

QByteArray presencePacket(const SimFixture &fixture, char version)
{
    return header('P', version) + presencePayload(fixture);
}

QByteArray statusPayload(const SimFixture &fixture, quint16 sequence)
{
    QByteArray payload(kStatusPayloadSize, '\0');
    put<quint64>(payload, 0, fixture.id);
    payload[9] = char((fixture.streamIndex & 0x03) | (fixture.absolute ? 0x10 : 0x00));
    put<quint16>(payload, 10, sequence);
    put<quint16>(payload, 12, fixture.x);
    put<quint16>(payload, 14, fixture.y);
    put<quint16>(payload, 16, quint16(fixture.resolution.width()));
    put<quint16>(payload, 18, quint16(fixture.resolution.height()));
    put<quint16>(payload, 20, fixture.zoomCode);
    put<quint16>(payload, 22, fixture.rotationCode);
    return payload;
}

QByteArray statusPacket(const SimFixture &fixture, quint16 sequence)
{
    return header('S') + statusPayload(fixture, sequence);
}

QByteArray dataPacket(const DataPacket &packet)
{
    QByteArray bytes = header('D', packet.version);
    bytes.resize(kHeaderSize + kDataHeaderSize, '\0');
    const qsizetype p = kHeaderSize;
    put<quint64>(bytes, p + 0, packet.senderId);
    bytes[p + 8] = char(packet.frameFlag);
    bytes[p + 9] = char(packet.statusRequest ? kStatusRequestBit : 0);
    put<quint16>(bytes, p + 12, packet.x);
    put<quint16>(bytes, p + 14, packet.y);
    put<quint16>(bytes, p + 16, packet.rotationCode);
    put<quint16>(bytes, p + 18, packet.sequence);
    put<quint16>(bytes, p + 32, packet.frameWidth);
    put<quint16>(bytes, p + 34, packet.frameHeight);
    put<quint16>(bytes, p + 36, quint16(packet.pixels.size()));
    bytes.append(packet.pixels);
    return bytes;
}

std::optional<DataPacket> parseData(QByteArrayView datagram)
{
    if (datagram.size() < kHeaderSize + kDataHeaderSize)
        return std::nullopt;
    if (datagram.first(4) != QByteArrayView("TEZD"))
        return std::nullopt;
    if (get<quint16>(datagram, 6) != 0)
        return std::nullopt;

    const QByteArrayView payload = datagram.sliced(kHeaderSize);
    DataPacket packet;
    packet.version = datagram.at(4);
    packet.senderId = get<quint64>(payload, 0);
    packet.frameFlag = quint8(payload.at(8));
    packet.statusRequest = (quint8(payload.at(9)) & kStatusRequestBit) != 0;
    packet.x = get<quint16>(payload, 12);
    packet.y = get<quint16>(payload, 14);
    packet.rotationCode = get<quint16>(payload, 16);
    packet.sequence = get<quint16>(payload, 18);
    packet.frameWidth = get<quint16>(payload, 32);
    packet.frameHeight = get<quint16>(payload, 34);
    packet.pixelLength = get<quint16>(payload, 36);
    if (packet.statusRequest)
        return packet;

    // The length field carries only the low 16 bits of the pixel byte count, so a datagram
    // that lost bytes or carries extra ones shows up as a disagreement in those bits.
    const QByteArrayView pixels = payload.sliced(kDataHeaderSize);
    if (quint16(pixels.size()) != packet.pixelLength)
        return std::nullopt;
    packet.pixels = pixels;
    return packet;
}

quint16 rotationCode(float degrees)
{
    if (!std::isfinite(degrees))
        return quint16(kRotationZero);
    const float code = std::clamp(degrees * kRotationScale + kRotationZero, -1.0e9f, 1.0e9f);
    // Truncation toward zero, then the low 16 bits (modulo conversion to unsigned).
    return static_cast<quint16>(static_cast<qint64>(code));
}

float rotationDegrees(quint16 code)
{
    return (float(code) - kRotationZero) / kRotationScale;
}

quint16 zoomCode(float zoom)
{
    return quint16(std::clamp(std::lround(zoom * 1024.0f), 0l, 65535l));
}

} // namespace SimPackets
