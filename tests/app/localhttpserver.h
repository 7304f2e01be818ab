/*
 * Gathers what each client sends until the blank line that ends the headers, then writes the reply
 * prepared with setResponse and keeps the count and the last request line for the test to check.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A minimal HTTP/1.1 server on loopback for tests: answers every request with one fixed status
// and plain-text body, then closes the connection. Lives in the test's thread.
class LocalHttpServer : public QObject
{
public:
    LocalHttpServer()
    {
        // Port 0 lets the system pick a free port, so baseUrl is of use only once isListening is
        // true.
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) // a child of m_server
                serve(socket);
        });
    }

    [[nodiscard]] bool isListening() const { return m_listening; }
    QString baseUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    void setResponse(int status, const QByteArray &body)
    {
        m_status = status;
        m_body = body;
    }
    int requestCount() const { return m_requests; }
    QByteArray lastRequestLine() const { return m_lastRequestLine; }

private:
    void serve(QTcpSocket *socket)
    {
        // Without this, finished sockets would pile up until m_server is destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // A request can arrive in several pieces, so each socket has its own buffer.
            QByteArray &request = m_pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n"))
                return;
            ++m_requests;
            m_lastRequestLine = request.left(request.indexOf("\r\n"));
            // request refers to this entry, so it goes only after its last use.
            m_pending.remove(socket);
            // Status 404 with body "gone" gives "HTTP/1.1 404 Status" and a Content-Length of 4.
            socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\n"
                          "Content-Type: text/plain\r\n"
                          "Content-Length: "
                          + QByteArray::number(m_body.size())
                          + "\r\n"
                            "Connection: close\r\n\r\n"
                          + m_body);
            // Closes only after the queued reply has been written.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    bool m_listening = false;
    int m_status = 200;
    QByteArray m_body;
    int m_requests = 0;
    QByteArray m_lastRequestLine;
    QHash<QTcpSocket *, QByteArray> m_pending;
};
