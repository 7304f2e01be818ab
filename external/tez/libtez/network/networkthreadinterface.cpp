/*
 * Runs a network controller in a thread of its own and connects it with the rest of the program.
 * Datagrams to send and interface changes go to the controller as signals; received datagrams come
 * back to onPacketReceived(), which drops invalid ones and sorts the others by packet type. The
 * connections are made in run(), so signals emitted before the thread starts reach no controller.
 * The interface name is read from both threads and therefore guarded by a mutex.
 */
#include "networkthreadinterface.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <libtez/network/networkcontroller.h>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcNetwork, "libtez.network")

NetworkThreadInterface::NetworkThreadInterface(NetworkController *controller, QObject *parent)
    : QThread(parent), m_controller(controller)
{
    qRegisterMetaType<QNetworkDatagram>();
    qRegisterMetaType<TezPacket>("TezPacket");
    qRegisterMetaType<QHostAddress>();

    setObjectName(QString::asprintf("NetworkThread (%p)", static_cast<void *>(this)));
    // The controller must have no parent and must belong to the calling thread, or Qt refuses the
    // move.
    if (m_controller)
        m_controller->moveToThread(this);
    subscribe<MessageCatalog::Command::NetworkController>(
            this, &NetworkThreadInterface::onMessageReceived);
}

NetworkThreadInterface::~NetworkThreadInterface()
{
    // QThread must not be destroyed while running; an owner that forgot to stop it gets the
    // thread stopped here rather than an abort.
    if (isRunning()) {
        quit();
        wait();
    }
}

QHostAddress NetworkThreadInterface::groupAddress()
{
    // UdpNetworker starts out with the same literal and keeps it until the first interface change
    // delivers this one, so the two have to agree.
    return QHostAddress(u"239.84.69.90"_s);
}

void NetworkThreadInterface::setMulticastInterfaceName(const QString &name)
{
    {
        // The lock ends with this block because serializeState() takes the same mutex again
        // through getMulticastInterfaceName(). An empty name is ignored, so a chosen interface can
        // be replaced but not cleared.
        const QMutexLocker locker(&m_interfaceNameMutex);
        if (name == m_interfaceName || name.isEmpty())
            return;
        m_interfaceName = name;
    }
    Q_EMIT changeMulticastInterfaceName(name, groupAddress());
    serializeState();
}

QString NetworkThreadInterface::getMulticastInterfaceName() const
{
    const QMutexLocker locker(&m_interfaceNameMutex);
    return m_interfaceName;
}

QHostAddress NetworkThreadInterface::getMulticastInterfaceAddress4() const
{
    QHostAddress address(u"0.0.0.0"_s);
    const QString name = getMulticastInterfaceName();
    if (name.isEmpty())
        return address;
    const QList<QNetworkAddressEntry> entries =
            QNetworkInterface::interfaceFromName(name).addressEntries();
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip();
    }
    return address;
}

void NetworkThreadInterface::serializeState()
{
    Message<MessageCatalog::Event::NetworkController> message;
    message.header.action = MessageCatalog::Action::Apply;
    message.payload.interfaceName = getMulticastInterfaceName();
    publish(message);
}

void NetworkThreadInterface::onPacketReceived(QNetworkDatagram dgram)
{
    const TezPacket packet(dgram);
    if (!packet.isValid())
        return;
    switch (packet.type()) {
    case TezPacket::PacketType::Status:
        Q_EMIT gotStatusPacket(packet);
        break;
    case TezPacket::PacketType::Presence:
        Q_EMIT gotPresencePacket(packet);
        break;
    case TezPacket::PacketType::HostPresence:
        Q_EMIT gotHostPresencePacket(packet);
        break;
    case TezPacket::PacketType::MasterHealth:
        Q_EMIT gotMasterHealthPacket(packet);
        break;
    case TezPacket::PacketType::Data:
        // Meant for fixtures; one that reaches a controller is ignored.
    case TezPacket::PacketType::Invalid:
        break;
    }
}

void NetworkThreadInterface::onMessageReceived(
        const Message<MessageCatalog::Command::NetworkController> &msg)
{
    switch (msg.header.action) {
    case MessageCatalog::Action::Apply:
        setMulticastInterfaceName(msg.payload.interfaceName);
        break;
    case MessageCatalog::Action::Start:
        start(QThread::InheritPriority);
        break;
    default:
        break;
    }
}

void NetworkThreadInterface::run()
{
    if (!m_controller)
        return;
    qCDebug(lcNetwork) << "Starting network thread...";

    // The connections come before the stored name is read: a name set earlier is picked up below,
    // one set later travels over the connection, and at worst the same name arrives twice.
    connect(this, &NetworkThreadInterface::transmitFixtureDatagram, m_controller,
            &NetworkController::onTransmitFixtureDatagram);
    connect(this, &NetworkThreadInterface::transmitGroupDatagram, m_controller,
            &NetworkController::onTransmitGroupDatagram);
    connect(this, &NetworkThreadInterface::changeMulticastInterfaceName, m_controller,
            &NetworkController::onMulticastInterfaceNameChange);
    // The controller emits in this thread while the receiver lives in another, so
    // onPacketReceived() is queued there instead of running here.
    connect(m_controller, &NetworkController::packetReceived, this,
            &NetworkThreadInterface::onPacketReceived);
    connect(this, &QThread::finished, m_controller, &QObject::deleteLater);

    // A name chosen before the start found no connection to carry it.
    const QString name = getMulticastInterfaceName();
    if (!name.isEmpty()) {
        Q_EMIT changeMulticastInterfaceName(name, groupAddress());
        serializeState();
    }

    exec();
    qCDebug(lcNetwork) << "Network thread finished";
}
