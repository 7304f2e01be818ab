// Feeds arbitrary bytes to a backup's end of the show state channel as a connection delivers
// them: the stream reader cuts them into messages and decodes each. A message that decodes must
// hold only what the format allows and encode back to the very bytes it came from; the reader
// never holds more than one message's worth; no input may crash it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <libtez/peers/showstatecodec.h>
#include <libtez/peers/showstatereader.h>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkMessage(const ShowStateMessage &message, QByteArrayView bytes)
{
    check(message.peerId != 0);
    check(message.placements.size() <= ShowStateCodec::kMaxFixtures);
    check(message.removed.size() <= ShowStateCodec::kMaxFixtures);
    for (const ShowPlacement &entry : message.placements) {
        check(entry.fixtureId != 0);
        check(std::isfinite(entry.placement.rotation) && std::isfinite(entry.placement.zoom));
        check(entry.placement.zoom > 0.0f);
        check(entry.stream >= 0 && entry.stream <= 255);
    }
    if (message.output) {
        check(message.output->blackoutLevel >= 0.0 && message.output->blackoutLevel <= 1.0);
        check(message.output->fixtures.size() <= ShowStateCodec::kMaxOverrides);
    }
    // Every field has one width, so what decodes encodes back to as many bytes (unused flag bits
    // aside, the same ones), and that decodes again.
    const QByteArray again = ShowStateCodec::encode(message);
    check(again.size() == bytes.size());
    QString error;
    check(ShowStateCodec::decode(again, &error).has_value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Whole, as one message.
    QString error;
    if (const std::optional<ShowStateMessage> message = ShowStateCodec::decode(bytes, &error))
        checkMessage(*message, bytes);
    else
        check(!error.isEmpty());

    // As a stream, in pieces of a size taken from the first byte.
    const qsizetype piece = size > 0 ? qsizetype(data[0] % 64) + 1 : 1;
    ShowStateReader reader;
    for (qsizetype offset = 0; offset < bytes.size(); offset += piece) {
        reader.append(bytes.sliced(offset, std::min(piece, bytes.size() - offset)));
        while (reader.next()) {
        }
        if (reader.failed())
            break;
        check(reader.pending()
              <= ShowStateCodec::kHeaderSize + qsizetype(ShowStateCodec::kMaxPayloadBytes));
    }
    return 0;
}
