#pragma once

#include <QHostAddress>
#include <QObject>

#include <libtez/peers/showstatereader.h>
#include <libtez/tez_export.h>

class QTcpSocket;
class QTimer;

/// A backup's end of the show state channel: a connection to the master it follows, opened
/// with a hello, that hands on the master's messages in order. Only messages of the master it
/// connected to are taken: a message from another peer id, a change that does not follow the
/// previous message, or a malformed or oversized one closes the connection with a warning and
/// opens it again, which brings the whole state anew. A lost connection is opened again every
/// kReconnectIntervalMs while a master is set.
///
/// Lives in the library instance's thread; its socket is its child.
class TEZ_EXPORT ShowStateClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReconnectIntervalMs = 200;

    ShowStateClient(quint64 ownId, quint16 port, QObject *parent = nullptr);
    ~ShowStateClient() override;

    /// Follows the master of that id at that address; a null address or id 0 follows none.
    void follow(quint64 masterId, const QHostAddress &address);
    [[nodiscard]] quint64 masterId() const { return m_masterId; }
    /// Whether the master's whole state has come on the current connection.
    [[nodiscard]] bool isSynchronised() const { return m_synchronised; }

Q_SIGNALS:
    void messageReceived(const ShowStateMessage &message);
    /// The connection to the master went, for whatever reason; a new one is under way.
    void connectionLost();

private:
    void connectToMaster();
    void onReadyRead();
    void restart(const QString &reason);

    const quint64 m_ownId;
    const quint16 m_port;
    quint64 m_masterId = 0;
    QHostAddress m_address;
    QTcpSocket *m_socket = nullptr; // child, the current connection
    QTimer *m_reconnectTimer; // child
    ShowStateReader m_reader;
    bool m_synchronised = false;
    quint32 m_sequence = 0; // of the last message taken
};
