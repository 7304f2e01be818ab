#include "networkthreadinterface.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

#include <libtez/network/networkcontroller.h>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcNetwork, "libtez.network")

namespace {

// Fixture packets dispatched between two looks at the peer lane. A presence packet of an
// unknown fixture costs the most (a fixture is made); a slice stays well under a millisecond.
constexpr qsizetype kFixtureSlice = 32;
// How long one drain may hold the thread before its event loop gets a turn, far below the
// 50 ms of the master health interval.
constexpr qint64 kDrainBudgetNs = 4'000'000;

} // namespace

NetworkThreadInterface::NetworkThreadInterface(NetworkController *controller, QObject *parent)
    : QThread(parent), m_controller(controller)
{
    qRegisterMetaType<QNetworkDatagram>();
    qRegisterMetaType<TezPacket>("TezPacket");
    qRegisterMetaType<QHostAddress>();
    qRegisterMetaType<NetworkState>();

    setObjectName(QString::asprintf("NetworkThread (%p)", static_cast<void *>(this)));
    if (m_controller) {
        m_controller->setReceiveQueue(m_receiveQueue);
        m_controller->moveToThread(this);
    }
    subscribe<MessageCatalog::Command::NetworkController>(
            this, &NetworkThreadInterface::onMessageReceived);
    subscribe<MessageCatalog::Command::StateRequest>(this,
                                                     &NetworkThreadInterface::onStateRequest);
    // Emitted in the network thread as it ends, queued here: the transport is gone with it.
    connect(this, &QThread::finished, this, &NetworkThreadInterface::onFinished);
}

NetworkThreadInterface::~NetworkThreadInterface()
{
    // QThread must not be destroyed while running; an owner that forgot to stop it gets the
    // thread stopped here rather than an abort.
    if (isRunning()) {
        quit();
        wait();
    }
    // A transport whose thread never ran was never handed its deletion.
    delete m_controller.data();
}

QHostAddress NetworkThreadInterface::groupAddress()
{
    return QHostAddress(u"239.84.69.90"_s);
}

void NetworkThreadInterface::setMulticastInterfaceName(const QString &name)
{
    if (name.isEmpty())
        return;
    bool changed = false;
    {
        const QMutexLocker locker(&m_interfaceNameMutex);
        changed = name != m_interfaceName;
        m_interfaceName = name;
    }
    // The same name again still reaches the transport: its previous attempt may have failed
    // (no address yet, a port taken), and choosing the interface again is how a user retries.
    Q_EMIT changeMulticastInterfaceName(name, groupAddress());
    if (!changed)
        return;
    if (!m_transportReported) {
        m_networkState = NetworkState::stopped(name);
        Q_EMIT networkStateChanged(m_networkState);
    }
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
    publishNetworkState();
}

void NetworkThreadInterface::publishNetworkState()
{
    Message<MessageCatalog::Event::NetworkState> message;
    message.header.action = MessageCatalog::Action::Apply;
    message.payload.interfaceName = m_networkState.interfaceName;
    message.payload.exists = m_networkState.exists;
    message.payload.linkUp = m_networkState.linkUp;
    message.payload.address = m_networkState.address;
    message.payload.groupBound = m_networkState.groupBound;
    message.payload.statusBound = m_networkState.statusBound;
    message.payload.joined = m_networkState.joined;
    message.payload.problem = m_networkState.problem;
    message.payload.stateText = m_networkState.stateText;
    publish(message);
}

void NetworkThreadInterface::onTransportStateChanged(NetworkState state)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_transportReported = true;
    applyNetworkState(state);
}

void NetworkThreadInterface::onFinished()
{
    m_transportReported = false;
    applyNetworkState(NetworkState::stopped(getMulticastInterfaceName()));
}

void NetworkThreadInterface::applyNetworkState(const NetworkState &state)
{
    if (state == m_networkState)
        return;
    const bool wasReachable = m_networkState.isReachable();
    m_networkState = state;
    publishNetworkState();
    Q_EMIT networkStateChanged(m_networkState);
    if (m_networkState.isReachable() != wasReachable)
        Q_EMIT segmentReachableChanged(m_networkState.isReachable());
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

void NetworkThreadInterface::drainReceiveQueue()
{
    Q_ASSERT(thread() == QThread::currentThread());
    using Lane = ReceiveQueue::Lane;
    QElapsedTimer budget;
    budget.start();
    for (;;) {
        // Peer packets go first; a fixture slice only when none wait.
        qsizetype dispatched = dispatchFromQueue(Lane::Peer, kFixtureSlice);
        if (dispatched == 0)
            dispatched = dispatchFromQueue(Lane::Fixture, kFixtureSlice);
        if (dispatched == 0) {
            if (m_receiveQueue->finishDraining())
                return;
            continue;
        }
        if (budget.nsecsElapsed() >= kDrainBudgetNs) {
            // Still awake in the queue's eyes, so the transport does not wake it: this does.
            QMetaObject::invokeMethod(this, &NetworkThreadInterface::drainReceiveQueue,
                                      Qt::QueuedConnection);
            return;
        }
    }
}

qsizetype NetworkThreadInterface::dispatchFromQueue(ReceiveQueue::Lane lane, qsizetype max)
{
    m_drainBatch.clear();
    const qsizetype count = m_receiveQueue->take(lane, m_drainBatch, max);
    for (QNetworkDatagram &dgram : m_drainBatch)
        onPacketReceived(std::move(dgram));
    m_drainBatch.clear();
    return count;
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

void NetworkThreadInterface::onStateRequest(
        const Message<MessageCatalog::Command::StateRequest> &msg)
{
    Q_UNUSED(msg);
    serializeState();
}

void NetworkThreadInterface::run()
{
    if (!m_controller)
        return;
    qCDebug(lcNetwork) << "Starting network thread...";

    connect(this, &NetworkThreadInterface::transmitFixtureDatagram, m_controller,
            &NetworkController::onTransmitFixtureDatagram);
    connect(this, &NetworkThreadInterface::transmitGroupDatagram, m_controller,
            &NetworkController::onTransmitGroupDatagram);
    connect(this, &NetworkThreadInterface::changeMulticastInterfaceName, m_controller,
            &NetworkController::onMulticastInterfaceNameChange);
    connect(m_controller, &NetworkController::packetsReceived, this,
            &NetworkThreadInterface::drainReceiveQueue);
    connect(this, &QThread::finished, m_controller, &QObject::deleteLater);
    connect(m_controller, &NetworkController::stateChanged, this,
            &NetworkThreadInterface::onTransportStateChanged);
    // What the transport made of its sockets before this connection existed.
    m_controller->reportState();

    // A name chosen before the start found no connection to carry it.
    const QString name = getMulticastInterfaceName();
    if (!name.isEmpty()) {
        Q_EMIT changeMulticastInterfaceName(name, groupAddress());
        // Published from the owning thread, which alone reads the network state.
        QMetaObject::invokeMethod(this, &NetworkThreadInterface::serializeState,
                                  Qt::QueuedConnection);
    }

    exec();
    qCDebug(lcNetwork) << "Network thread finished";
}
