// Decodes arbitrary bytes as an OSC packet, the way the show control reads every datagram it
// receives from the network, and reads each message against a small show. Whatever decodes
// must encode and decode again to the same messages; nothing may crash or read out of bounds.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/showcontrol/oscaddressspace.h"
#include "app/showcontrol/osccodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const ShowState show = [] {
        ShowState state;
        ShowState::Fixture fixture;
        fixture.id = 0x0011223344556677ULL;
        fixture.online = true;
        state.fixtures.insert(fixture.id, fixture);
        return state;
    }();
    const QByteArrayView packet(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QList<OscMessage>> messages = OscCodec::decode(packet);
    if (!messages)
        return 0;
    QList<QByteArray> elements;
    for (const OscMessage &message : *messages) {
        (void)OscAddressSpace::interpret(message, show);
        elements.append(OscCodec::encode(message));
    }
    const std::optional<QList<OscMessage>> again =
            OscCodec::decode(OscCodec::encodeBundle(elements));
    // The same messages come back, each with its address and as many arguments.
    if (!again || again->size() != messages->size())
        std::abort();
    for (qsizetype i = 0; i < messages->size(); ++i) {
        if (again->at(i).address != messages->at(i).address
            || again->at(i).arguments.size() != messages->at(i).arguments.size())
            std::abort();
    }
    return 0;
}
