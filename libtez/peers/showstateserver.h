#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>
#include <map>

#include <libtez/peers/showstatereader.h>
#include <libtez/tez_export.h>

class QTcpServer;
class QTcpSocket;
class QTimer;

/// The master's end of the show state channel: a TCP server that the backups connect to. Takes
/// connections only from addresses that the admission check knows as controllers of the segment
/// and only a hello from them; anything else closes the connection with a warning. A backup is
/// joined once its hello has come; broadcast() reaches every joined backup, send() one.
///
/// Bounded: at most kMaxConnections at once, kHelloTimeoutMs for the hello, and a backup that
/// leaves more than kMaxPendingBytes unread is dropped (it reconnects and is sent the whole
/// state again) rather than held in memory. A port that cannot be had is tried again every
/// kRetryIntervalMs, with one warning per reason.
///
/// Lives in the library instance's thread; its sockets are its children.
class TEZ_EXPORT ShowStateServer : public QObject
{
    Q_OBJECT

public:
    using Admission = std::function<bool(const QHostAddress &)>;

    static constexpr int kMaxConnections = 16;
    static constexpr int kHelloTimeoutMs = 2000;
    static constexpr qint64 kMaxPendingBytes = 32 * 1024 * 1024;
    static constexpr int kRetryIntervalMs = 1000;
    /// Refused connections from one address are logged at most once in this time.
    static constexpr qint64 kRefusalReportMs = 10000;
    static constexpr qsizetype kMaxRefusalsTracked = 1024;

    /// Listens only once asked to.
    ShowStateServer(quint16 port, Admission admits, QObject *parent = nullptr);
    ~ShowStateServer() override;

    /// Listens on the address (every IPv4 address when null), or stops listening and closes
    /// every connection.
    void setListening(bool listening, const QHostAddress &address = {});

    /// The port listened on (the one chosen by the system when asked for 0), 0 while none.
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] int joinedCount() const;

    /// Writes the bytes to every joined backup.
    void broadcast(const QByteArray &bytes);
    /// Writes the bytes to one backup, also from within backupJoined().
    void send(quint64 backupId, const QByteArray &bytes);

Q_SIGNALS:
    /// A backup sent its hello; backupId names its connection for send(). Broadcasts reach it
    /// once the receivers of this signal have returned.
    void backupJoined(quint64 backupId, quint64 peerId);

private:
    struct Connection
    {
        QTcpSocket *socket = nullptr; // child
        ShowStateReader reader;
        bool joined = false;
    };

    void listen();
    void onNewConnection();
    void onReadyRead(quint64 backupId);
    void drop(quint64 backupId, const QString &reason);
    void write(quint64 backupId, Connection &connection, const QByteArray &bytes);

    const quint16 m_requestedPort;
    const Admission m_admits;
    QTcpServer *m_server; // child
    QTimer *m_retryTimer; // child
    QHostAddress m_address;
    QString m_lastListenError;
    // When a refusal of each address was last logged; at most kMaxRefusalsTracked.
    QHash<quint32, QElapsedTimer> m_refusalReported;
    std::map<quint64, Connection> m_connections;
    quint64 m_nextBackupId = 1;
};
