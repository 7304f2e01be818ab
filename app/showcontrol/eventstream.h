#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

#include "showstate.h"

class QWebSocket;
class ShowStateTracker;

/// The live state for WebSocket clients: the whole state ({"type": "state", ...}) as soon as a
/// client joins, then what changed ({"type": "update", ...}: the changed sections, and the
/// changed fixtures only), whatever changed it. Changes are coalesced: an update leaves within
/// kMinimumIntervalMs of a change and at most one per kMinimumIntervalMs, so at most ten a
/// second. A client that does not keep up (more than kMaximumBacklogBytes waiting) is dropped;
/// what clients send is ignored.
///
/// Lives in the main thread; owns its clients.
class EventStream : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaximumClients = 32;
    static constexpr int kMinimumIntervalMs = 100;
    static constexpr qint64 kMaximumBacklogBytes = 4 * 1024 * 1024;
    static constexpr quint64 kMaximumIncomingBytes = 4096;

    explicit EventStream(const ShowStateTracker *tracker, QObject *parent = nullptr);
    ~EventStream() override;

    [[nodiscard]] bool isFull() const { return m_clients.size() >= kMaximumClients; }
    [[nodiscard]] int clientCount() const { return int(m_clients.size()); }
    /// Takes the client and sends it the whole state.
    void addClient(std::unique_ptr<QWebSocket> client);
    /// Closes the clients whose host may no longer control the show.
    void dropClients(const std::function<bool(const QHostAddress &)> &stillAllowed);

private:
    void noteChange(ShowState::Section section, quint64 fixtureId);
    void sendUpdate();
    void send(QWebSocket *client, const QByteArray &text);
    void remove(QWebSocket *client);

    const ShowStateTracker *m_tracker;
    QList<QWebSocket *> m_clients; // children
    QTimer m_timer;
    QElapsedTimer m_sinceUpdate;
    ShowState::Sections m_dirty;
    QSet<quint64> m_dirtyFixtures;
};
