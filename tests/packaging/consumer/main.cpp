// Builds a protocol packet with the installed library and reads it back: the headers compile
// on their own, the library links and loads, and its exported code runs.

#include <QByteArray>
#include <QByteArrayView>

#include <libtez/network/tezpacket.h>

int main()
{
    TezPacket outgoing(TezPacket::PacketType::MasterHealth);
    outgoing.append(QByteArray(TezPacket::minimumPayloadSize(TezPacket::PacketType::MasterHealth),
                               '\x2a'));
    const QByteArray bytes = outgoing.toBytes();

    TezPacket received;
    if (bytes.isEmpty() || !received.parse(QByteArrayView(bytes)))
        return 1;
    return received.type() == TezPacket::PacketType::MasterHealth
                    && received.payload() == outgoing.payload()
            ? 0
            : 1;
}
