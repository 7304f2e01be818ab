// Decodes arbitrary bytes as every message type of the bus. The bus only ever decodes bytes of
// its own process, but a decoder must survive any array: no crash, no unbounded allocation.

#include <QByteArray>
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <utility>

#include <libtez/messaging/messagedefinitions.h>

using namespace MessageCatalog;

namespace {

template<auto Enumerator>
void decode(const QByteArray &bytes)
{
    QDataStream stream(bytes);
    Message<Enumerator> message;
    message.deserialize(stream);
    if (stream.status() == QDataStream::Ok) {
        // What decoded must encode again.
        QByteArray again;
        message.serialize(again);
    }
}

template<typename Enumeration, int... Values>
void decodeAll(const QByteArray &bytes, std::integer_sequence<int, Values...>)
{
    (decode<static_cast<Enumeration>(Values + 1)>(bytes), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     static_cast<qsizetype>(size));
    decodeAll<Command>(bytes, std::make_integer_sequence<int, 12>());
    decodeAll<Event>(bytes, std::make_integer_sequence<int, 15>());
    return 0;
}
