// A controller that takes part in the election and nothing else: it hosts the network thread
// and one PeerController, and prints what happens as one line each, prefixed with the monotonic
// clock in microseconds (comparable between processes on one machine):
//
//   <us> id <hex>          once, the own peer id
//   <us> state <Name>      every accepted state change
//   <us> master <hex>      every change of the master id (0: none known)
//   <us> peers <n>         every change of the peer count
//   <us> health            every master health packet handed to the transport
//
// Usage: tezpeerhost <interface>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkDatagram>
#include <QTextStream>

#include <chrono>
#include <cstdio>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/peers/peercontroller.h>

using namespace Qt::StringLiterals;

namespace {

void print(const QString &line)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    QTextStream out(stdout);
    out << now.count() << ' ' << line << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: tezpeerhost <interface>" << Qt::endl;
        return 2;
    }

    NetworkThreadInterface *network = UdpNetworkThread::instance();
    network->setMulticastInterfaceName(arguments.at(1));
    network->start();

    PeerController controller;
    print(u"id "_s + QString::number(controller.ownId(), 16));
    QObject::connect(&controller, &PeerController::stateChanged, &controller, [&controller] {
        print(u"state "_s
              + QString::fromLatin1(QMetaEnum::fromType<PeerController::State>().valueToKey(
                      controller.state())));
    });
    QObject::connect(&controller, &PeerController::masterChanged, &controller,
                     [](TezPeerId id) { print(u"master "_s + QString::number(id, 16)); });
    QObject::connect(&controller, &PeerController::peerCountChanged, &controller,
                     [](int count) { print(u"peers "_s + QString::number(count)); });
    QObject::connect(network, &NetworkThreadInterface::transmitGroupDatagram, &controller,
                     [](const QNetworkDatagram &datagram) {
                         if (TezPacket::checkPacketType(datagram) == TezPacket::PacketType::MasterHealth)
                             print(u"health"_s);
                     });
    controller.participate();
    return app.exec();
}
