/*
 * Pushes the tracker's state to WebSocket clients as JSON. A new client gets the whole state;
 * after that the tracker's change signal marks sections and fixture ids as dirty and arms one
 * timer, whose timeout builds a single message for all clients and clears the marks. Each path
 * that loses a client ends in remove(), so the list holds only clients that are still served.
 */
#include "eventstream.h"

#include <QJsonDocument>
#include <QWebSocket>

#include "showcontrollogging.h"
#include "showstatejson.h"
#include "showstatetracker.h"

using namespace Qt::StringLiterals;

EventStream::EventStream(const ShowStateTracker *tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &EventStream::sendUpdate);
    connect(tracker, &ShowStateTracker::changed, this, &EventStream::noteChange);
}

EventStream::~EventStream()
{
    // The clients go with this object; their disconnection must not come back here.
    for (QWebSocket *client : std::as_const(m_clients))
        client->disconnect(this);
}

void EventStream::addClient(std::unique_ptr<QWebSocket> client)
{
    QWebSocket *socket = client.release();
    socket->setParent(this);
    socket->setMaxAllowedIncomingFrameSize(kMaximumIncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaximumIncomingBytes);
    m_clients.append(socket);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { remove(socket); });
    qCInfo(lcShowControlHttp) << "event stream client" << socket->peerAddress() << "joined,"
                              << m_clients.size() << "now";
    // The client is in the list by now, so an update that is already pending reaches it after this
    // message and may repeat part of it.
    QJsonObject message = ShowStateJson::state(m_tracker->state());
    message.insert(u"type"_s, u"state"_s);
    send(socket, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

void EventStream::dropClients(const std::function<bool(const QHostAddress &)> &stillAllowed)
{
    // A copy, because remove() takes clients out of m_clients during the loop.
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients) {
        if (!stillAllowed(client->peerAddress())) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated, u"not allowed"_s);
            remove(client);
        }
    }
}

void EventStream::noteChange(ShowState::Section section, quint64 fixtureId)
{
    // A client that joins later gets the whole state anyway.
    if (m_clients.isEmpty())
        return;
    m_dirty |= section;
    if (section == ShowState::Section::Fixtures)
        m_dirtyFixtures.insert(fixtureId);
    // A running timer is not restarted, so a steady flow of changes cannot keep pushing the update
    // back; later changes join the marks it will send.
    if (m_timer.isActive())
        return;
    // At once (after the changes of this turn) unless the last update was too recent.
    const qint64 since = m_sinceUpdate.isValid() ? m_sinceUpdate.elapsed() : kMinimumIntervalMs;
    // With the last update 30 ms ago the wait is 70 ms; with 250 ms, or none yet, it is 0 and the
    // timer fires once control is back in the event loop.
    m_timer.start(int(qBound(qint64(0), qint64(kMinimumIntervalMs) - since,
                             qint64(kMinimumIntervalMs))));
}

void EventStream::sendUpdate()
{
    // The last client may have left while the timer ran. The marks go too, since whoever joins
    // next starts from the whole state.
    if (m_dirty == ShowState::Sections {} || m_clients.isEmpty()) {
        m_dirty = {};
        m_dirtyFixtures.clear();
        return;
    }
    // Each fixture that changed, not the whole table.
    QJsonObject message = ShowStateJson::update(
            m_tracker->state(), m_dirty & ~ShowState::Sections(ShowState::Section::Fixtures),
            m_dirtyFixtures);
    message.insert(u"type"_s, u"update"_s);
    m_dirty = {};
    m_dirtyFixtures.clear();
    m_sinceUpdate.start();
    const QByteArray text = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // A copy again: send() may remove a client that lags behind.
    const QList<QWebSocket *> clients = m_clients;
    for (QWebSocket *client : clients)
        send(client, text);
}

void EventStream::send(QWebSocket *client, const QByteArray &text)
{
    // Checked before the new text is queued, so the backlog can pass the limit by one message.
    // abort() rather than close(), which would wait for a peer that is not reading.
    if (client->bytesToWrite() > kMaximumBacklogBytes) {
        qCWarning(lcShowControlHttp) << "event stream client" << client->peerAddress()
                                     << "does not keep up; dropped";
        client->abort();
        remove(client);
        return;
    }
    client->sendTextMessage(QString::fromUtf8(text));
}

void EventStream::remove(QWebSocket *client)
{
    // May be reached twice for one client, directly and through its disconnected signal; the
    // second call finds nothing and stops here.
    if (!m_clients.removeOne(client))
        return;
    client->disconnect(this);
    // Deferred, because this can run inside a signal of the socket itself; it also keeps the
    // socket valid for the log line below.
    client->deleteLater();
    qCInfo(lcShowControlHttp) << "event stream client" << client->peerAddress() << "left,"
                              << m_clients.size() << "now";
}
