#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

/// A TCP server that keeps at most a given number of connections open at once: one more is
/// closed as soon as it is accepted, before anything is read from it. It also disposes of the
/// sockets that an upgrade to a WebSocket leaves without an owner (the HTTP server lets go of
/// them, the WebSocket does not take them): once closed, and at the latest with this server.
///
/// Lives in the thread of its sockets (the main thread).
class LimitedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit LimitedTcpServer(int maximumConnections, QObject *parent = nullptr);
    ~LimitedTcpServer() override;

    /// The connections open now.
    [[nodiscard]] int connectionCount();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_maximumConnections;
    QList<QPointer<QTcpSocket>> m_sockets; // owned by whoever took them, or by nobody
};
