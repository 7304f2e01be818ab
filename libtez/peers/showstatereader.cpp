#include "showstatereader.h"

#include <libtez/peers/showstatecodec.h>

std::optional<ShowStateMessage> ShowStateReader::next()
{
    if (failed())
        return std::nullopt;
    const QByteArrayView rest = QByteArrayView(m_buffer).sliced(m_offset);
    if (rest.size() < ShowStateCodec::kHeaderSize)
        return std::nullopt;
    const std::optional<quint32> length = ShowStateCodec::payloadLength(rest, &m_error);
    if (!length)
        return std::nullopt;
    const qsizetype total = ShowStateCodec::kHeaderSize + qsizetype(*length);
    if (rest.size() < total)
        return std::nullopt;
    std::optional<ShowStateMessage> message = ShowStateCodec::decode(rest.first(total), &m_error);
    m_offset += total;
    // Taken bytes are dropped once they are half of what is held, so the buffer stays about one
    // message long without moving the rest after every message.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset > m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return message;
}
