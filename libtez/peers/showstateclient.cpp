/*
 * Keeps one TCP connection to the followed master and hands on its messages while their sender and
 * sequence fit. follow sets the target, connectToMaster opens a socket with a fresh reader and
 * greets with a hello once connected, and onReadyRead takes complete messages out of the reader.
 * Socket errors, disconnects and refused messages meet in restart, which drops the socket and arms
 * the single-shot timer that leads back to connectToMaster.
 */
#include "showstateclient.h"

#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <libtez/peers/showstatecodec.h>

using namespace Qt::StringLiterals;

ShowStateClient::ShowStateClient(quint64 ownId, quint16 port, QObject *parent)
    : QObject(parent), m_ownId(ownId), m_port(port), m_reconnectTimer(new QTimer(this))
{
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(kReconnectIntervalMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ShowStateClient::connectToMaster);
}

ShowStateClient::~ShowStateClient() = default;

void ShowStateClient::follow(quint64 masterId, const QHostAddress &address)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (masterId == m_masterId && address == m_address)
        return;
    m_masterId = masterId;
    m_address = address;
    // A retry still pending for the old target would otherwise open a second socket beside the one
    // opened below.
    m_reconnectTimer->stop();
    if (m_socket) {
        // Cutting the signals first keeps abort from calling restart, so a change of master emits
        // no connectionLost.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_synchronised = false;
    if (m_masterId != 0 && !m_address.isNull())
        connectToMaster();
}

void ShowStateClient::connectToMaster()
{
    m_reader = ShowStateReader();
    m_synchronised = false;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        ShowStateMessage hello;
        hello.kind = ShowStateMessage::Kind::Hello;
        hello.peerId = m_ownId;
        m_socket->write(ShowStateCodec::encode(hello));
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ShowStateClient::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { restart({}); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { restart({}); });
    m_socket->connectToHost(m_address, m_port);
}

void ShowStateClient::onReadyRead()
{
    m_reader.append(m_socket->readAll());
    while (std::optional<ShowStateMessage> message = m_reader.next()) {
        QString fault;
        // A whole state may carry any number and sets the count, and changes must follow it one by
        // one. After a whole state numbered 7, changes 8 are taken, while 7 again or 9 is refused.
        // The unsigned sum wraps, so 0 follows 4294967295.
        if (message->peerId != m_masterId)
            fault = u"a message of peer %1, not of the master"_s.arg(message->peerId, 0, 16);
        else if (message->kind == ShowStateMessage::Kind::Hello)
            fault = u"a hello from the master"_s;
        else if (message->kind == ShowStateMessage::Kind::Changes
                 && (!m_synchronised || message->sequence != m_sequence + 1))
            fault = u"changes out of sequence"_s;
        if (!fault.isEmpty()) {
            restart(fault);
            return;
        }
        m_synchronised = true;
        m_sequence = message->sequence;
        QTcpSocket *socket = m_socket;
        Q_EMIT messageReceived(*message);
        // A receiver may have chosen another master meanwhile.
        if (m_socket != socket)
            return;
    }
    if (m_reader.failed())
        restart(m_reader.error());
}

void ShowStateClient::restart(const QString &reason)
{
    if (!m_socket)
        return;
    if (!reason.isEmpty()) {
        qCWarning(lcShowState).noquote() << "Show state message from" << m_address.toString()
                               << "refused:" << reason << "- connecting again";
    }
    m_socket->disconnect(this);
    m_socket->abort();
    // restart can run inside a signal of this very socket, so the object must outlive the call and
    // is deleted from the event loop.
    m_socket->deleteLater();
    m_socket = nullptr;
    m_synchronised = false;
    Q_EMIT connectionLost();
    if (m_masterId != 0)
        m_reconnectTimer->start();
}
