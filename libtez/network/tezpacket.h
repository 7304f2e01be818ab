#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QMetaType>
#include <QNetworkDatagram>
#include <QObject>

#include <libtez/tez_export.h>

/// A controller's id on the segment, the sender of its packets; a lower id has the higher
/// priority, 0 means none.
using TezPeerId = quint64;

/// One datagram of the Tez protocol: an 8-byte header ("TEZ", a type letter, the protocol
/// version, a reserved byte and a 16-bit checksum that is always 0) followed by the payload of
/// its type. Parses received datagrams and assembles outgoing ones. A plain value type with no
/// thread affinity; copies travel through queued connections under the meta type "TezPacket".
class TEZ_EXPORT TezPacket
{
    Q_GADGET

public:
    enum class PacketType : qint32 {
        Data = 0,
        Status = 1,
        Presence = 2,
        HostPresence = 3,
        MasterHealth = 4,
        Invalid = 5,
    };
    Q_ENUM(PacketType)

    static constexpr qsizetype kHeaderSize = 8;

    /// An invalid packet: type Invalid, no payload.
    TezPacket() = default;
    /// An outgoing packet of that type; fill it with append().
    explicit TezPacket(PacketType type);
    /// A received packet, parsed from the datagram's data.
    explicit TezPacket(const QNetworkDatagram &datagram);

    /// Replaces this packet with the one the datagram carries; true when it is valid.
    bool parse(const QNetworkDatagram &datagram);
    /// The same for raw bytes: header first, payload after.
    bool parse(QByteArrayView bytes);

    /// A received packet: its header and payload length were accepted. An outgoing packet: its
    /// type is not Invalid and the payload has reached the type's minimum size.
    [[nodiscard]] bool isValid() const;

    /// Header and payload, or an empty array when the packet cannot be assembled.
    [[nodiscard]] QByteArray toBytes() const;
    /// toBytes() addressed to address and port; a null datagram when the packet cannot be
    /// assembled. Group datagrams pass an empty address and port 0: the transport sets them.
    [[nodiscard]] QNetworkDatagram toDatagram(const QHostAddress &address, quint16 port) const;

    /// The bytes of an outgoing packet of type whose payload is payloadLength bytes long, the
    /// header written and the payload left for the caller to fill from data() + kHeaderSize: the
    /// frame path's datagram in one allocation, without a packet to copy it through.
    [[nodiscard]] static QByteArray outgoing(PacketType type, qsizetype payloadLength);

    /// Appends to the payload of an outgoing packet; a received packet ignores it.
    void append(const QByteArray &bytes);
    void append(const void *data, qsizetype length);

    /// Back to the default, invalid packet.
    void clear();

    /// The type the header at the start of the bytes announces, without checking the checksum
    /// or the payload length; Invalid for fewer than 8 bytes, another magic or an unknown letter.
    static PacketType checkPacketType(const QByteArray &bytes);
    static PacketType checkPacketType(const QNetworkDatagram &datagram);

    /// Bytes a payload of that type needs at least; for Invalid the largest size there is.
    static qsizetype minimumPayloadSize(PacketType type);

    /// The checksum of this protocol version: 0 for any input.
    static quint16 calculateChecksum(const QByteArray &bytes);

    [[nodiscard]] PacketType type() const { return m_type; }
    [[nodiscard]] const QByteArray &payload() const { return m_payload; }
    /// The version byte of a received header; outgoing packets always carry '1'.
    [[nodiscard]] quint8 version() const { return m_version; }

    friend bool operator==(const TezPacket &a, const TezPacket &b) noexcept
    {
        return a.m_type == b.m_type && a.m_payload == b.m_payload && a.m_version == b.m_version
                && a.m_locallyBuilt == b.m_locallyBuilt && a.m_headerValid == b.m_headerValid;
    }

private:
    PacketType m_type = PacketType::Invalid;
    QByteArray m_payload;
    quint8 m_version = 0;
    bool m_locallyBuilt = false;
    bool m_headerValid = false;
};

Q_DECLARE_METATYPE(TezPacket)
