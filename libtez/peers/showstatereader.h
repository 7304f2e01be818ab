#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

#include <libtez/peers/showstatemessage.h>
#include <libtez/tez_export.h>

/// Cuts the byte stream of one show state connection into messages and decodes them. Holds at
/// most one message's worth of bytes: a header that announces more than the codec accepts fails
/// the stream before its payload is read. After a failure the stream is unusable (the
/// connection is to be closed); error() says why.
///
/// A plain object of the connection's thread.
class TEZ_EXPORT ShowStateReader
{
public:
    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    /// The next whole message, or nothing when none is complete yet or the stream failed.
    [[nodiscard]] std::optional<ShowStateMessage> next();
    [[nodiscard]] bool failed() const { return !m_error.isEmpty(); }
    [[nodiscard]] QString error() const { return m_error; }
    /// Bytes held that are not a whole message yet.
    [[nodiscard]] qsizetype pending() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0; // the start of the first message not taken yet
    QString m_error;
};
