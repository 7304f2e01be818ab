// Feeds arbitrary datagrams through packet framing and the network thread's dispatch, as a
// datagram from the wire would go. Malformed datagrams must be dropped without a sound; a
// packet that is handed out must be exactly what its header announced, and must assemble again.

#include <QByteArray>
#include <QCoreApplication>
#include <QNetworkDatagram>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>

namespace {

using PacketType = TezPacket::PacketType;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Turns the thread's signals into a count and a last type that the fuzz entry can compare with its
// own parse. One instance serves every input, so both must be reset before each datagram.
struct Dispatch
{
    Dispatch()
    {
        // Each connection passes the type its signal stands for, so got() notices a packet that
        // leaves through the wrong signal. Emitter and context are the same object, used in the
        // thread that created it, so the slots run inside the emitting call without an event loop.
        QObject::connect(&thread, &NetworkThreadInterface::gotStatusPacket, &thread,
                         [this](const TezPacket &packet) { got(packet, PacketType::Status); });
        QObject::connect(&thread, &NetworkThreadInterface::gotPresencePacket, &thread,
                         [this](const TezPacket &packet) { got(packet, PacketType::Presence); });
        QObject::connect(&thread, &NetworkThreadInterface::gotHostPresencePacket, &thread,
                         [this](const TezPacket &packet) {
                             got(packet, PacketType::HostPresence);
                         });
        QObject::connect(&thread, &NetworkThreadInterface::gotMasterHealthPacket, &thread,
                         [this](const TezPacket &packet) {
                             got(packet, PacketType::MasterHealth);
                         });
    }

    void got(const TezPacket &packet, PacketType signalType)
    {
        ++count;
        check(packet.isValid());
        check(packet.type() == signalType);
        lastType = signalType;
    }

    // QCoreApplication keeps references to argc and argv, so these members must stay declared
    // before it; the thread object comes after it and is destroyed first.
    int argc = 1;
    char name[16] = "fuzz_tezpacket";
    char *argv[2] = { name, nullptr };
    QCoreApplication application{ argc, argv };
    NetworkThreadInterface thread{ nullptr }; // never started: dispatch only
    int count = 0;
    PacketType lastType = PacketType::Invalid;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Built on the first input and kept, since a process may hold only one QCoreApplication.
    static Dispatch dispatch;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));

    const TezPacket packet{ QNetworkDatagram(bytes) };
    // Reads the type from the raw bytes, as a second opinion on what the constructor found.
    const PacketType announced = TezPacket::checkPacketType(bytes);
    if (packet.isValid()) {
        check(packet.type() == announced);
        check(packet.payload().size() >= TezPacket::minimumPayloadSize(packet.type()));
        check(packet.payload() == bytes.sliced(TezPacket::kHeaderSize));
        const QByteArray again = packet.toBytes();
        check(again.size() == bytes.size());
        const TezPacket reparsed{ QNetworkDatagram(again) };
        check(reparsed.isValid() && reparsed.type() == packet.type()
              && reparsed.payload() == packet.payload());
    } else {
        // A rejected datagram must leave nothing that could be sent on.
        check(packet.toBytes().isEmpty());
    }

    dispatch.count = 0;
    dispatch.lastType = PacketType::Invalid;
    dispatch.thread.onPacketReceived(QNetworkDatagram(bytes));
    // A valid Data packet has no signal connected above, so it must count 0, like a malformed one;
    // a valid Status packet must count 1.
    const bool handedOut = packet.isValid() && packet.type() != PacketType::Data;
    check(dispatch.count == (handedOut ? 1 : 0));
    if (handedOut)
        check(dispatch.lastType == packet.type());
    return 0;
}
