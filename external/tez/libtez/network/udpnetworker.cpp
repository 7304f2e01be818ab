#include "udpnetworker.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>

#include <cerrno>
#include <chrono>

#include <libtez/network/tezpacket.h>
#include <libtez/network/throttledwarning.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcNetworkUdp, "libtez.network.udp")

namespace {

UdpNetworker *s_instance = nullptr;
bool s_instanceCreated = false;

// Received datagrams go to the consumer in batches of this many (or fewer, when the socket runs
// dry), so that it can start while the socket is still being drained.
constexpr qsizetype kHandOverBatch = 256;
// At most this many are read from one socket before the event loop gets a turn (the other
// socket, the writes, the watcher): under an endless flood the drain still ends. The socket
// stays readable, so the rest follows on the next turn.
constexpr qsizetype kMaxDatagramsPerRead = 16384;

} // namespace

UdpNetworker *UdpNetworker::instance()
{
    if (!s_instanceCreated) {
        s_instanceCreated = true;
        // Deleted by deferred deletion when the network thread finishes.
        s_instance = new UdpNetworker;
    }
    return s_instance;
}

UdpNetworker::UdpNetworker(QObject *parent)
    : NetworkController(nullptr)
    , m_groupAddress(u"239.84.69.90"_s)
    , m_groupReceiveSocket(new QUdpSocket(this))
    , m_statusReceiveSocket(new QUdpSocket(this))
    , m_writeSocket(new QUdpSocket(this))
    , m_probeSocket(new QUdpSocket(this))
    , m_watcher(new InterfaceWatcher(this))
    , m_writeErrors(new ThrottledWarning(lcNetworkUdp, 1s, this))
    , m_receiveOverflow(new ThrottledWarning(lcNetworkUdp, 1s, this))
{
    Q_UNUSED(parent);
    m_clock.start();
    m_batch.reserve(kHandOverBatch);
    (void)bindSocket(m_groupReceiveSocket, kGroupPort, "group receive socket");
    (void)bindSocket(m_statusReceiveSocket, kStatusPort, "status receive socket");
    (void)bindSocket(m_writeSocket, 0, "write socket");
    (void)bindSocket(m_probeSocket, 0, "probe socket");
    connect(m_groupReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
    connect(m_statusReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
    connect(m_watcher, &InterfaceWatcher::statusChanged, this,
            &UdpNetworker::onInterfaceStatusChanged);
}

UdpNetworker::~UdpNetworker()
{
    qCDebug(lcNetworkUdp) << "Deleting UdpNetworker " << QThread::currentThreadId();
    if (s_instance == this)
        s_instance = nullptr;
}

bool UdpNetworker::bindSocket(QUdpSocket *socket, quint16 port, const char *what)
{
    if (socket->bind(QHostAddress(u"0.0.0.0"_s), port, QAbstractSocket::DefaultForPlatform))
        return true;
    qCCritical(lcNetworkUdp).nospace() << "bind() failed for " << what << ": "
                                       << socket->errorString();
    return false;
}

void UdpNetworker::readPendingDatagrams()
{
    Q_ASSERT(thread() == QThread::currentThread());
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    const qint64 now = m_clock.elapsed();
    for (qsizetype read = 0; read < kMaxDatagramsPerRead; ++read) {
        // No hasPendingDatagrams() first: that is one more system call per datagram. A read
        // from an empty socket, or one that fails, returns a datagram without sender.
        QNetworkDatagram dgram = socket->receiveDatagram();
        if (dgram.senderAddress().isNull())
            break;
        if (TezPacket::checkPacketType(dgram) != TezPacket::PacketType::Invalid)
            m_recentSenders.note(dgram.senderAddress(), now);
        m_batch.append(std::move(dgram));
        if (m_batch.size() == kHandOverBatch)
            handOverBatch();
    }
    handOverBatch();
}

void UdpNetworker::handOverBatch()
{
    if (m_batch.isEmpty())
        return;
    const ReceiveQueue::PushResult result = handOver(m_batch);
    if (result.droppedPeer > 0) {
        m_receiveOverflow->warn(u"Receive queue full: %1 peer packets dropped"_s.arg(
                result.droppedPeer));
    }
    if (result.droppedFixture > 0) {
        m_receiveOverflow->warn(u"Receive queue full: %1 fixture packets dropped"_s.arg(
                result.droppedFixture));
    }
}

void UdpNetworker::onTransmitFixtureDatagram(QNetworkDatagram dgram)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!dgram.isValid()) {
        qCWarning(lcNetworkUdp)
                << "UdpNetworkController::transmitFixtureDatagram(): Invalid datagram";
    }
    QUdpSocket *socket = m_recentSenders.contains(dgram.destinationAddress(), m_clock.elapsed())
            ? m_writeSocket
            : m_probeSocket;
    if (socket->writeDatagram(dgram) < 0) {
        QString message;
        QDebug(&message) << "writeDatagram error!" << socket->error() << socket->errorString();
        // Mostly a full buffer of datagrams waiting for an address that does not resolve: the
        // socket kept for destinations that have not answered says nothing more itself.
        if (socket == m_probeSocket)
            message += u" (to fixtures not heard from lately, whose addresses may not resolve)"_s;
        m_writeErrors->warn(message.trimmed());
    }
}

void UdpNetworker::onTransmitGroupDatagram(QNetworkDatagram dgram)
{
    Q_ASSERT(thread() == QThread::currentThread());
    dgram.setDestination(m_groupAddress, kGroupPort);
    // Group traffic is periodic; a lost announcement is replaced by the next one.
    m_writeSocket->writeDatagram(dgram);
}

void UdpNetworker::onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const bool again = nif == m_interfaceName && groupAddress == m_groupAddress;
    m_interfaceName = nif;
    m_groupAddress = groupAddress;
    const InterfaceWatcher::Status status = m_watcher->watch(nif);
    logInterfaceState(status);
    // The same choice again is a no-op only while the membership it made still holds.
    if (again && status.isUsable() && status == m_joined)
        return;
    rebuildMembership(status);
}

void UdpNetworker::onInterfaceStatusChanged(const InterfaceWatcher::Status &status)
{
    logInterfaceState(status);
    if (!status.isUsable()) {
        // Memberships of a vanished interface are void; one that went down or lost its address
        // is joined again from scratch once it is back.
        m_joined = {};
        return;
    }
    if (status != m_joined)
        rebuildMembership(status);
}

void UdpNetworker::logInterfaceState(const InterfaceWatcher::Status &status)
{
    if (m_interfaceName.isEmpty())
        return;
    const QString state = status.describe(m_interfaceName);
    if (state == m_loggedState)
        return;
    m_loggedState = state;
    if (status.isUsable())
        qCInfo(lcNetworkUdp).noquote() << state;
    else
        qCWarning(lcNetworkUdp).noquote() << state;
}

void UdpNetworker::rebuildMembership(const InterfaceWatcher::Status &status)
{
    const QNetworkInterface interface = status.isUsable()
            ? QNetworkInterface::interfaceFromIndex(status.index)
            : QNetworkInterface();
    const struct
    {
        QUdpSocket *socket;
        quint16 port;
        const char *what;
    } sockets[] = {
        { m_groupReceiveSocket, kGroupPort, "group receive socket" },
        { m_statusReceiveSocket, kStatusPort, "status receive socket" },
        { m_writeSocket, 0, "write socket" },
    };
    bool ok = true;
    for (const auto &entry : sockets) {
        // A fresh socket holds no membership: none left on a vanished interface, none on the
        // previous choice, none that could count against the system's limit per socket.
        entry.socket->close();
        if (!bindSocket(entry.socket, entry.port, entry.what)) {
            ok = false;
            continue;
        }
        if (interface.isValid() && !joinOn(entry.socket, interface))
            ok = false;
    }
    m_joined = ok && interface.isValid() ? status : InterfaceWatcher::Status();
}

bool UdpNetworker::joinOn(QUdpSocket *socket, const QNetworkInterface &interface)
{
    errno = 0;
    socket->setMulticastInterface(interface);
    const int error = errno;
    // QUdpSocket reports no result here; what the socket now uses tells.
    if (socket->multicastInterface().index() != interface.index()) {
        qCWarning(lcNetworkUdp) << "setMulticastInterface() failed on" << interface.name()
                                << (error != 0 ? qt_error_string(error) : socket->errorString());
        return false;
    }
    if (!socket->joinMulticastGroup(m_groupAddress, interface)) {
        qCWarning(lcNetworkUdp) << "joinMulticastGroup() failed on" << interface.name()
                                << socket->errorString();
        return false;
    }
    return true;
}
