/*
 * Accepts the TCP connections of backups, checks who they are and sends them encoded messages. A
 * connection passes the admission check and the count limit, gets an id, and is joined once its
 * hello has been read and the receivers of backupJoined() have returned; only then does
 * broadcast() include it. Callbacks and callers hold the id rather than the socket, look it up in
 * m_connections and do nothing when it is gone. Entries are removed only by drop(), which write()
 * may call too, so one can vanish during a send.
 */
#include "showstateserver.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <libtez/peers/showstatecodec.h>

using namespace Qt::StringLiterals;

ShowStateServer::ShowStateServer(quint16 port, Admission admits, QObject *parent)
    : QObject(parent)
    , m_requestedPort(port)
    , m_admits(std::move(admits))
    , m_server(new QTcpServer(this))
    , m_retryTimer(new QTimer(this))
{
    m_server->setMaxPendingConnections(kMaxConnections);
    connect(m_server, &QTcpServer::newConnection, this,
            &ShowStateServer::onNewConnection);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &ShowStateServer::listen);
}

ShowStateServer::~ShowStateServer() = default;

quint16 ShowStateServer::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

int ShowStateServer::joinedCount() const
{
    // A backup whose backupJoined() is still being handled is not counted yet.
    int count = 0;
    for (const auto &[id, connection] : m_connections)
        count += connection.joined ? 1 : 0;
    return count;
}

void ShowStateServer::setListening(bool listening, const QHostAddress &address)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const QHostAddress wanted = address.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : address;
    // A repeated request for the same address leaves the open port or the running retry wait
    // alone; going on would restart the wait each time.
    if (listening && (m_server->isListening() || m_retryTimer->isActive()) && wanted == m_address)
        return;
    // Closing the server ends listening only: connections already taken survive a change of
    // address and are dropped just when listening is switched off.
    m_retryTimer->stop();
    m_server->close();
    m_lastListenError.clear();
    if (!listening) {
        // The ids are copied first because drop() erases from the map being walked.
        std::vector<quint64> ids;
        for (const auto &[id, connection] : m_connections)
            ids.push_back(id);
        for (const quint64 id : ids)
            drop(id, {});
        return;
    }
    m_address = wanted;
    listen();
}

void ShowStateServer::listen()
{
    if (m_server->listen(m_address, m_requestedPort)) {
        qCInfo(lcShowState) << "Show state channel listening on port" << m_server->serverPort();
        m_lastListenError.clear();
        return;
    }
    const QString error = m_server->errorString();
    // The timer calls this again after each failure, so a port that stays taken gives one warning
    // per error text, not one a second.
    if (error != m_lastListenError) {
        qCWarning(lcShowState).noquote()
                << "Show state channel cannot listen on port" << m_requestedPort << ":" << error
                << "- trying again every" << kRetryIntervalMs << "ms";
        m_lastListenError = error;
    }
    m_retryTimer->start();
}

void ShowStateServer::onNewConnection()
{
    Q_ASSERT(thread() == QThread::currentThread());
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        // An IPv4 address in its IPv6-mapped form becomes plain IPv4 here, so the admission check
        // and the table of refusals see one form.
        const QHostAddress address(socket->peerAddress().toIPv4Address());
        if (!m_admits(address)) {
            // A backup may ask before its own announcement has come: it asks again soon, and
            // one line per address and interval is enough.
            const auto last = m_refusalReported.constFind(address.toIPv4Address());
            if (last == m_refusalReported.cend() || last->hasExpired(kRefusalReportMs)) {
                // A full table is emptied as a whole, which keeps it within 1,024 entries however
                // many addresses are refused.
                if (m_refusalReported.size() >= kMaxRefusalsTracked)
                    m_refusalReported.clear();
                qCWarning(lcShowState).noquote()
                        << "Show state connection from" << address.toString()
                        << "refused: not a controller of the segment";
                QElapsedTimer reported;
                reported.start();
                m_refusalReported.insert(address.toIPv4Address(), reported);
            }
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Connections still waiting for their hello take up places too.
        if (int(m_connections.size()) >= kMaxConnections) {
            qCWarning(lcShowState).noquote()
                    << "Show state connection from" << address.toString() << "refused:"
                    << kMaxConnections << "backups connected";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Ids count up and are not reused, so a late callback for a closed connection cannot hit a
        // newer one.
        const quint64 backupId = m_nextBackupId++;
        m_connections.emplace(backupId, Connection { socket, {}, false });
        connect(socket, &QTcpSocket::readyRead, this, [this, backupId] { onReadyRead(backupId); });
        connect(socket, &QTcpSocket::disconnected, this, [this, backupId] {
            drop(backupId, {});
        });
        // With the socket as its context, the timer goes when the socket does.
        QTimer::singleShot(kHelloTimeoutMs, socket, [this, backupId] {
            const auto connection = m_connections.find(backupId);
            if (connection != m_connections.end() && !connection->second.joined)
                drop(backupId, u"no hello within %1 ms"_s.arg(kHelloTimeoutMs));
        });
    }
}

void ShowStateServer::onReadyRead(quint64 backupId)
{
    const auto found = m_connections.find(backupId);
    if (found == m_connections.end())
        return;
    Connection &connection = found->second;
    // A backup only ever says hello: the little it may send is read, anything more is a fault.
    connection.reader.append(connection.socket->readAll());
    while (std::optional<ShowStateMessage> message = connection.reader.next()) {
        if (message->kind != ShowStateMessage::Kind::Hello) {
            drop(backupId, u"a backup sent something other than one hello"_s);
            return;
        }
        if (connection.joined) {
            drop(backupId, u"a second hello"_s);
            return;
        }
        qCInfo(lcShowState).noquote() << "Backup" << Qt::hex << message->peerId << Qt::dec << "at"
                            << connection.socket->peerAddress().toString()
                            << "follows the show state";
        // Joined only after the receiver has sent it the whole state: a broadcast made
        // meanwhile must not reach it first.
        Q_EMIT backupJoined(backupId, message->peerId);
        // A receiver that answers with send() can exceed the backup's limit and so drop it, which
        // leaves the reference taken above dangling; hence the new lookup before anything is used
        // again.
        const auto still = m_connections.find(backupId);
        if (still == m_connections.end())
            return;
        still->second.joined = true;
    }
    // next() also returns nothing for an incomplete message, so the bytes held are measured here.
    // The limit is 12 + 8 = 20: an accepted header that announces 1,000 bytes closes the
    // connection once 21 are held, instead of being collected to its end.
    if (connection.reader.failed())
        drop(backupId, connection.reader.error());
    else if (connection.reader.pending() > ShowStateCodec::kHeaderSize + 8)
        drop(backupId, u"a hello longer than a hello"_s);
}

void ShowStateServer::broadcast(const QByteArray &bytes)
{
    // write() may drop a backup and erase its entry, so the ids are collected first and each is
    // looked up again.
    std::vector<quint64> ids;
    for (const auto &[id, connection] : m_connections) {
        if (connection.joined)
            ids.push_back(id);
    }
    for (const quint64 id : ids) {
        if (const auto found = m_connections.find(id); found != m_connections.end())
            write(id, found->second, bytes);
    }
}

void ShowStateServer::send(quint64 backupId, const QByteArray &bytes)
{
    // The joined flag is not asked for: the whole state has to go out from within backupJoined(),
    // before the flag is set.
    if (const auto found = m_connections.find(backupId); found != m_connections.end())
        write(backupId, found->second, bytes);
}

void ShowStateServer::write(quint64 backupId, Connection &connection, const QByteArray &bytes)
{
    // Checked before writing, so a message is queued whole or not at all: with 30 MiB waiting, 3
    // MiB more passes the 32 MiB limit and closes the connection. drop() destroys the entry behind
    // the connection reference, so nothing may touch it afterwards.
    if (connection.socket->bytesToWrite() + bytes.size() > kMaxPendingBytes) {
        drop(backupId, u"more than %1 bytes unread"_s.arg(kMaxPendingBytes));
        return;
    }
    connection.socket->write(bytes);
    // Out now rather than when the event loop comes round: a change must reach the backups
    // before the datagrams that carry it reach the fixtures.
    connection.socket->flush();
}

// An empty reason closes without a warning, as when a backup hangs up or listening is switched
// off. An unknown id is ignored, so dropping twice does no harm.
void ShowStateServer::drop(quint64 backupId, const QString &reason)
{
    const auto found = m_connections.find(backupId);
    if (found == m_connections.end())
        return;
    QTcpSocket *socket = found->second.socket;
    if (!reason.isEmpty()) {
        qCWarning(lcShowState).noquote() << "Show state connection from"
                               << socket->peerAddress().toString() << "closed:" << reason;
    }
    // abort() can emit disconnected, which would lead back here, so the entry and the signal
    // connections go first. The deletion is deferred because this may run inside a signal of the
    // same socket.
    m_connections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
