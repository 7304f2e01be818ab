#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

#include "simfixture.h"

/// The datagrams a simulated fixture writes (presence, status) and reads (pixel data and
/// status requests), field by field in little-endian order. Pure functions, usable from any
/// thread, owning no socket.
namespace SimPackets {

inline constexpr qsizetype kHeaderSize = 8;
inline constexpr qsizetype kPresencePayloadSize = 232;
inline constexpr qsizetype kStatusPayloadSize = 32;
inline constexpr qsizetype kDataHeaderSize = 38;
inline constexpr quint8 kStatusRequestBit = 0x80;

/// A received data packet. pixels points into the datagram it was parsed from.
struct DataPacket
{
    char version = '1';
    quint64 senderId = 0;
    quint8 frameFlag = 0;
    bool statusRequest = false;
    quint16 x = 0;
    quint16 y = 0;
    quint16 rotationCode = 32767;
    quint16 sequence = 0;
    quint16 frameWidth = 0xffff;
    quint16 frameHeight = 0xffff;
    quint16 pixelLength = 0; ///< low 16 bits of the pixel byte count
    QByteArrayView pixels; ///< empty for a status request
};

/// The 8-byte header: "TEZ", the type letter, the version byte, a zero byte, checksum 0.
[[nodiscard]] QByteArray header(char type, char version = '1');

[[nodiscard]] QByteArray presencePayload(const SimFixture &fixture);
/// The presence datagram. Version '2' makes a controller read the flags and version codes.
[[nodiscard]] QByteArray presencePacket(const SimFixture &fixture, char version = '2');

[[nodiscard]] QByteArray statusPayload(const SimFixture &fixture, quint16 sequence);
[[nodiscard]] QByteArray statusPacket(const SimFixture &fixture, quint16 sequence);

/// A data datagram (header and payload) as a controller writes it; the pixel length field
/// is the low 16 bits of pixels' size. For tests and tools that play the controller side.
[[nodiscard]] QByteArray dataPacket(const DataPacket &packet);

/// Reads a whole data datagram. Fails on another magic or type, a non-zero checksum, a
/// payload shorter than the 38-byte header, or pixel data whose length disagrees with the
/// length field. The pixels of a status request are ignored.
[[nodiscard]] std::optional<DataPacket> parseData(QByteArrayView datagram);

/// Integer part of degrees x 91.01945 + 32767 in single precision, low 16 bits.
[[nodiscard]] quint16 rotationCode(float degrees);
[[nodiscard]] float rotationDegrees(quint16 code);
[[nodiscard]] quint16 zoomCode(float zoom);

} // namespace SimPackets
