// Feeds arbitrary datagrams through packet framing into the two peer packet parsers of one
// controller, as the network thread hands them out. The controller takes part in the election,
// so a packet may change its state; packets carrying its own id or id 0 must change nothing, its
// own id never enters its peer table, and no input may crash it or grow it without bound.

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/peers/peercontroller.h>

using namespace Qt::StringLiterals;

namespace {

using PacketType = TezPacket::PacketType;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The log lines are formatted (that is code the packets reach) and dropped.
void discard(QtMsgType, const QMessageLogContext &, const QString &) { }

std::unique_ptr<QCoreApplication> s_application;
// No transport: what the controller sends goes nowhere.
std::unique_ptr<NetworkThreadInterface> s_network;
std::unique_ptr<PeerController> s_controller;

void startController()
{
    s_controller.reset();
    s_controller = std::make_unique<PeerController>(s_network.get());
    // Straight into the election, without the start-up delay: alone, it becomes master.
    s_controller->participate();
    s_controller->startingAnnouncementAndOperation();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    s_application = std::make_unique<QCoreApplication>(*argc, *argv);
    s_network = std::make_unique<NetworkThreadInterface>(nullptr);
    QLoggingCategory::setFilterRules(u"libtez.peer*.debug=true"_s);
    qInstallMessageHandler(discard);
    startController();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const TezPacket packet{ QNetworkDatagram(bytes) };
    if (!packet.isValid())
        return 0;
    const PacketType type = packet.type();
    if (type != PacketType::HostPresence && type != PacketType::MasterHealth)
        return 0;

    PeerController &controller = *s_controller;
    const TezPeerId own = controller.ownId();
    const TezPeerId sender = qFromLittleEndian<quint64>(packet.payload().constData());
    const PeerController::State stateBefore = controller.state();
    const TezPeerId masterBefore = controller.masterId();
    const size_t peersBefore = controller.peers().size();

    if (type == PacketType::HostPresence)
        controller.parseHostPresencePacket(packet);
    else
        controller.parseMasterHealthPacket(packet);

    check(!controller.peers().contains(own));
    check(controller.peers().size() <= peersBefore + 1);
    check(controller.peers().size() <= size_t(controller.maximumPeerCount()));
    if (sender == own || sender == 0) {
        // Its own packets, and those of id 0, which no controller has, change nothing.
        check(controller.state() == stateBefore);
        check(controller.masterId() == masterBefore);
        check(controller.peers().size() == peersBefore);
    } else if (type == PacketType::HostPresence) {
        // A new id beyond the controller's bounds is ignored.
        const auto entry = controller.peers().find(sender);
        check(entry != controller.peers().end() || controller.peers().size() == peersBefore);
        check(entry == controller.peers().end()
              || entry->second.hostName.toUtf8().size() <= 256 * 3);
    } else {
        // Any health packet leaves a master known.
        check(controller.masterId() != 0);
    }
    return 0;
}
