#include "udpnetworker.h"

#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNetworkUdp, "libtez.network.udp")

namespace {

UdpNetworker *s_instance = nullptr;
bool s_instanceCreated = false;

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
{
    Q_UNUSED(parent);
    const QHostAddress any(u"0.0.0.0"_s);
    if (!m_groupReceiveSocket->bind(any, kGroupPort, QAbstractSocket::DefaultForPlatform)) {
        qCCritical(lcNetworkUdp) << "bind() failed for group receive socket:"
                                 << m_groupReceiveSocket->errorString();
    }
    if (!m_statusReceiveSocket->bind(any, kStatusPort, QAbstractSocket::DefaultForPlatform)) {
        qCCritical(lcNetworkUdp) << "bind() failed for status receive socket:"
                                 << m_statusReceiveSocket->errorString();
    }
    if (!m_writeSocket->bind(any, 0, QAbstractSocket::DefaultForPlatform)) {
        qCCritical(lcNetworkUdp) << "bind() failed for write socket:"
                                 << m_writeSocket->errorString();
    }
    connect(m_groupReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
    connect(m_statusReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
}

UdpNetworker::~UdpNetworker()
{
    qCDebug(lcNetworkUdp) << "Deleting UdpNetworker " << QThread::currentThreadId();
    if (s_instance == this)
        s_instance = nullptr;
}

void UdpNetworker::readPendingDatagrams()
{
    Q_ASSERT(thread() == QThread::currentThread());
    auto *socket = qobject_cast<QUdpSocket *>(sender());
    if (!socket)
        return;
    while (socket->hasPendingDatagrams()) {
        QNetworkDatagram dgram = socket->receiveDatagram();
        // A read that fails returns a datagram without sender; stop rather than spin on it.
        if (dgram.senderAddress().isNull())
            break;
        Q_EMIT packetReceived(std::move(dgram));
    }
}

void UdpNetworker::onTransmitFixtureDatagram(QNetworkDatagram dgram)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!dgram.isValid()) {
        qCWarning(lcNetworkUdp)
                << "UdpNetworkController::transmitFixtureDatagram(): Invalid datagram";
    }
    if (m_writeSocket->writeDatagram(dgram) < 0) {
        qCWarning(lcNetworkUdp) << "writeDatagram error!" << m_writeSocket->error()
                                << m_writeSocket->errorString();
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
    if (nif == m_interfaceName)
        return;
    m_interfaceName = nif;
    m_groupAddress = groupAddress;
    updateMulticastInterfacePerSocket(m_groupReceiveSocket);
    updateMulticastInterfacePerSocket(m_statusReceiveSocket);
    updateMulticastInterfacePerSocket(m_writeSocket);
}

void UdpNetworker::updateMulticastInterfacePerSocket(QUdpSocket *socket)
{
    // A socket whose bind failed has no descriptor to set options on.
    if (socket->state() != QAbstractSocket::BoundState)
        return;

    const QNetworkInterface wanted = QNetworkInterface::interfaceFromName(m_interfaceName);
    const QNetworkInterface current = socket->multicastInterface();
    if (current.index() == wanted.index())
        return;

    if (current.isValid()) {
        // Leave on the interface that was joined: a leave by group address alone lets the
        // system pick the interface from its routes, which drops the wrong membership when the
        // old interface is not the one the multicast route points to.
        if (!socket->leaveMulticastGroup(m_groupAddress, current)
            && !socket->leaveMulticastGroup(m_groupAddress)) {
            qCWarning(lcNetworkUdp) << "leaveMulticastGroup() failed on" << current.name()
                                    << socket->errorString();
        }
    }
    socket->setMulticastInterface(wanted);
    if (socket->multicastInterface().isValid()
        && !socket->joinMulticastGroup(m_groupAddress, wanted)) {
        qCWarning(lcNetworkUdp) << "joinMulticastGroup() failed on" << wanted.name()
                                << socket->errorString();
    }
}
