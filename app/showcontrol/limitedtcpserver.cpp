/*
 * Caps open connections by tracking accepted sockets through weak pointers, which turn null when
 * another owner deletes a socket. Closed entries are swept whenever the connections are counted.
 */
#include "limitedtcpserver.h"

#include <QTcpSocket>

#include "showcontrollogging.h"

LimitedTcpServer::LimitedTcpServer(int maximumConnections, QObject *parent)
    : QTcpServer(parent), m_maximumConnections(maximumConnections)
{
}

LimitedTcpServer::~LimitedTcpServer()
{
    // Only sockets without a parent are deleted here; the others go with their parent, and
    // deleting is left to it.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_sockets)) {
        if (socket && !socket->parent())
            delete socket.data();
    }
}

int LimitedTcpServer::connectionCount()
{
    m_sockets.removeIf([](const QPointer<QTcpSocket> &socket) {
        if (socket && !socket->parent() && socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return !socket || socket->state() == QAbstractSocket::UnconnectedState;
    });
    return int(m_sockets.size());
}

void LimitedTcpServer::incomingConnection(qintptr descriptor)
{
    // A child until the HTTP server takes it.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The count first drops closed sockets, so their places are free again. The new one is not in
    // the list yet: with a maximum of 2, the third is refused.
    if (connectionCount() >= m_maximumConnections) {
        qCDebug(lcShowControlHttp) << "refused a connection from" << socket->peerAddress() << ":"
                                   << m_maximumConnections << "open";
        socket->abort();
        delete socket;
        return;
    }
    m_sockets.append(socket);
    addPendingConnection(socket);
}
