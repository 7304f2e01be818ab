#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLoggingCategory>
#include <QString>

#include <optional>

#include <libtez/peers/showstatemessage.h>
#include <libtez/tez_export.h>

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcShowState)

/// The byte format of the show state channel (see README, "Show state channel"). Every message
/// is a 12-byte header (the text "TZSS", version 1, the kind letter, two zero bytes, the payload
/// length as an unsigned 32-bit number) and its payload; all numbers little-endian, floating
/// point numbers as their IEEE 754 bits. Decoding checks every field and refuses the whole
/// message on the first fault, with the reason: a message is applied whole or not at all.
///
/// Stateless; any thread.
class TEZ_EXPORT ShowStateCodec
{
public:
    static constexpr qsizetype kHeaderSize = 12;
    static constexpr quint8 kVersion = 1;
    /// The largest payload accepted: the whole state of kMaxFixtures with the longest names and
    /// the output controls with kMaxOverrides fits with room to spare.
    static constexpr quint32 kMaxPayloadBytes = 4 * 1024 * 1024;
    /// The fixture pool keeps placements of up to 4,096 ids and knows up to 4,096 fixtures; a
    /// state holds either, so at most twice that.
    static constexpr qsizetype kMaxFixtures = 8192;
    static constexpr qsizetype kMaxOverrides = 4096;
    /// A presence packet carries at most 128 bytes of name.
    static constexpr qsizetype kMaxNameBytes = 128;
    static constexpr qsizetype kMaxPatternBytes = 16;
    static constexpr double kMaxFadeSeconds = 24 * 3600.0;

    /// The whole message, header included.
    [[nodiscard]] static QByteArray encode(const ShowStateMessage &message);

    /// The payload length the header announces, or nothing (with why) when the header is not
    /// one of this channel's or announces more than kMaxPayloadBytes. header holds at least
    /// kHeaderSize bytes.
    [[nodiscard]] static std::optional<quint32> payloadLength(QByteArrayView header,
                                                              QString *error);
    /// One whole message, header included, or nothing with the reason.
    [[nodiscard]] static std::optional<ShowStateMessage> decode(QByteArrayView bytes,
                                                                QString *error);
};
