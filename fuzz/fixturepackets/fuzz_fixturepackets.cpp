// Feeds arbitrary datagrams, as they would arrive from the segment, through packet framing into
// the fixture pool: presence packets create and update fixtures, status packets update them.
// Then every fixture that came into being converts a small frame, sends its data packet and is
// removed again. Nothing may crash, every datagram sent must fit one UDP payload, and the pool
// must account for exactly the fixtures it was told about.
//
// Input: up to kMaxDatagrams records, each a 16-bit little-endian length and that many bytes of
// one datagram; a last record shorter than its length takes the rest of the input. A fresh pool
// serves every input, so a finding reproduces from its input alone and the fixtures of one run
// never pile up.

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixture.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/pixelwindow.h>

using namespace Qt::StringLiterals;

namespace {

using PacketType = TezPacket::PacketType;

constexpr int kMaxDatagrams = 32;
constexpr qsizetype kDatagramHeaders = TezPacket::kHeaderSize + Fixture::kDataHeaderSize;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Environment
{
    int argc = 1;
    char name[24] = "fuzz_fixturepackets";
    char *argv[2] = { name, nullptr };
    QCoreApplication application{ argc, argv };
    // No transport: what the fixtures send reaches transmitFixtureDatagram.
    NetworkThreadInterface network{ nullptr };
    UdpFrameSender sender{ &network };
    QImage frame;
    int sent = 0;
};

Environment *environment = nullptr;

constexpr TezPeerId kPeerId = 0x0a0b0c0d0e0f;

// Every datagram a fixture hands to the network thread: one UDP payload at most, and a data
// packet carries exactly the pixel bytes its header announces.
void checkSent(const QNetworkDatagram &datagram)
{
    ++environment->sent;
    const QByteArray bytes = datagram.data();
    check(bytes.size() >= kDatagramHeaders);
    check(bytes.size() <= kDatagramHeaders + 3 * PixelWindow::kMaxPixels);
    const QByteArray payload = bytes.sliced(TezPacket::kHeaderSize);
    const bool request = (quint8(payload.at(9)) & 0x80) != 0;
    const quint16 pixelLength = qFromLittleEndian<quint16>(payload.constData() + 36);
    check(pixelLength == payload.size() - Fixture::kDataHeaderSize);
    check(!request || pixelLength == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    environment = new Environment; // lives until the process ends
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    environment->frame = QImage(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < environment->frame.height(); ++y) {
        for (int x = 0; x < environment->frame.width(); ++x)
            environment->frame.setPixel(x, y, qRgba(x * 4, y * 5, (x + y) * 2, 255));
    }
    QObject::connect(&environment->network, &NetworkThreadInterface::transmitFixtureDatagram,
                     &environment->application, &checkSent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data),
                                                     static_cast<qsizetype>(size));
    auto pool = std::make_unique<FixturePool>(&environment->sender, kPeerId);
    std::set<TezFixtureId> heard;

    qsizetype at = 0;
    for (int record = 0; record < kMaxDatagrams && at + 2 <= input.size(); ++record) {
        const qsizetype length = qMin<qsizetype>(
                qFromLittleEndian<quint16>(input.constData() + at), input.size() - at - 2);
        const QByteArray bytes = input.sliced(at + 2, length);
        at += 2 + length;

        const TezPacket packet{ QNetworkDatagram(bytes) };
        if (!packet.isValid())
            continue;
        const TezFixtureId id = pool->getFixtureIdFromPacket(packet);
        switch (packet.type()) {
        case PacketType::Presence:
            pool->parsePresencePacket(packet);
            if (id != 0)
                heard.insert(id);
            check(pool->knownCount() == int(heard.size()));
            check((pool->fixture(id) != nullptr) == (id != 0));
            break;
        case PacketType::Status: {
            pool->parseStatusPacket(packet);
            check(pool->knownCount() == int(heard.size()));
            if (Fixture *fixture = pool->fixture(id)) {
                check(fixture->statusReceived());
                check(fixture->streamIndex() == (quint8(packet.payload().at(9)) & 0x03));
            }
            break;
        }
        default:
            break;
        }
    }

    // Each fixture converts its window of a frame and sends it, the way a stream would.
    for (const TezFixtureId id : heard) {
        Fixture *fixture = pool->fixture(id);
        check(fixture != nullptr);
        VideoFrame frame;
        frame.inputIndex = fixture->streamIndex();
        frame.image = environment->frame;
        fixture->processVideoFrame(frame);
        check(fixture->pixels().size() <= 3 * PixelWindow::kMaxPixels);
        environment->sent = 0;
        fixture->transmitData(false);
        fixture->transmitData(true);
        check(environment->sent >= 1 && environment->sent <= 2);
    }

    // Every fixture times out and goes; its deletion must not wait for anything.
    for (const TezFixtureId id : heard)
        Q_EMIT pool->fixture(id)->timeout();
    check(pool->knownCount() == 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    check(pool->findChildren<Fixture *>(Qt::FindDirectChildrenOnly).isEmpty());
    pool.reset();
    QCoreApplication::sendPostedEvents();
    return 0;
}
