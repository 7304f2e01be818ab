// Feeds arbitrary bytes to the simulator's parsers of outside input: data datagrams from the
// wire, layout files and the fixture index lists of its options and commands. The first byte
// chooses the parser. Nothing may crash; a parsed data packet must point into its datagram and
// read back the same from the datagram it assembles to; a parsed layout must hold only
// fixtures it can play.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "simoptions.h"
#include "simpackets.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void fuzzData(QByteArrayView bytes)
{
    const std::optional<SimPackets::DataPacket> packet = SimPackets::parseData(bytes);
    if (!packet)
        return;
    check(bytes.size() >= SimPackets::kHeaderSize + SimPackets::kDataHeaderSize);
    if (packet->statusRequest) {
        check(packet->pixels.isEmpty());
        return;
    }
    check(quint16(packet->pixels.size()) == packet->pixelLength);
    check(packet->pixels.data() >= bytes.data()
          && packet->pixels.data() + packet->pixels.size() <= bytes.data() + bytes.size());

    const QByteArray again = SimPackets::dataPacket(*packet);
    const std::optional<SimPackets::DataPacket> reread = SimPackets::parseData(again);
    check(reread.has_value());
    check(reread->senderId == packet->senderId && reread->frameFlag == packet->frameFlag
          && reread->x == packet->x && reread->y == packet->y
          && reread->rotationCode == packet->rotationCode && reread->sequence == packet->sequence
          && reread->frameWidth == packet->frameWidth
          && reread->frameHeight == packet->frameHeight && reread->pixels == packet->pixels);
}

void fuzzLayout(QByteArrayView bytes)
{
    QString error;
    const std::optional<QList<SimFixture>> fixtures
        = SimOptions::parseLayout(bytes, SimFixture {}, &error);
    check(fixtures.has_value() == error.isEmpty());
    if (!fixtures)
        return;
    for (const SimFixture &fixture : *fixtures) {
        check(fixture.streamIndex <= 3);
        check(fixture.resolution.width() > 0 && fixture.resolution.height() > 0);
    }
}

void fuzzIndexList(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const std::optional<QSet<int>> indices = SimOptions::parseIndexList(text, 64);
    if (!indices)
        return;
    for (const int index : *indices)
        check(index >= 0 && index < 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        fuzzData(rest);
        break;
    case 1:
        fuzzLayout(rest);
        break;
    default:
        fuzzIndexList(rest);
        break;
    }
    return 0;
}
