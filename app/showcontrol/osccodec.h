#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

/// One argument of an OSC message, by its type tag. Numbers keep the width they were sent
/// with: `integer` holds i, h, c, r, m and t, `real` holds f and d, `bytes` holds s, S and b;
/// T, F, N and I carry no data. A value type.
struct OscArgument
{
    char tag = 'N';
    qint64 integer = 0;
    double real = 0.0;
    QByteArray bytes;

    static OscArgument int32(qint32 value) { return { 'i', value, 0.0, {} }; }
    static OscArgument float32(float value) { return { 'f', 0, double(value), {} }; }
    static OscArgument string(const QByteArray &value) { return { 's', 0, 0.0, value }; }
    static OscArgument string(const QString &value) { return string(value.toUtf8()); }
    static OscArgument flag(bool value) { return { value ? 'T' : 'F', 0, 0.0, {} }; }

    friend bool operator==(const OscArgument &, const OscArgument &) = default;
};

/// One OSC message: its address pattern and arguments. A value type.
struct OscMessage
{
    QByteArray address;
    QList<OscArgument> arguments;

    friend bool operator==(const OscMessage &, const OscMessage &) = default;
};

/// Why a datagram is not an OSC packet.
enum class OscError {
    None,
    Truncated, ///< a field runs past the end, or a size is not a multiple of 4
    BadAddress, ///< the address does not start with '/' or holds a control character
    BadTypeTags, ///< the type tags do not start with ','
    UnknownType, ///< a type tag this codec does not know, so the rest cannot be read
    TooManyArguments,
    TooDeep, ///< bundles nested deeper than kMaximumBundleDepth
    TooManyMessages, ///< more than kMaximumMessages in one packet
    TrailingBytes, ///< bytes after the last argument of a message
};

/// The OSC 1.0 wire format: messages and bundles, decoded from and encoded to datagrams. The
/// decoder takes any bytes and either returns every message of the packet, in order, or a
/// failure; it never reads past the view and bounds the work one packet can cause. Time tags of
/// bundles are read and ignored: everything is carried out when it arrives.
///
/// Free of state and thread-safe.
namespace OscCodec {

inline constexpr int kMaximumBundleDepth = 4;
inline constexpr int kMaximumMessages = 64;
inline constexpr int kMaximumArguments = 16;

/// The messages of one packet (a message, or a bundle of messages and bundles), or nothing with
/// *error set when the bytes are not a well-formed packet within the bounds above.
[[nodiscard]] std::optional<QList<OscMessage>> decode(QByteArrayView packet,
                                                      OscError *error = nullptr);

/// One message as a packet.
[[nodiscard]] QByteArray encode(const OscMessage &message);
/// A bundle, "immediately", of packets made by encode() or encodeBundle().
[[nodiscard]] QByteArray encodeBundle(const QList<QByteArray> &elements);

/// The failure in words, for logs and tests.
[[nodiscard]] QString errorText(OscError error);

} // namespace OscCodec
