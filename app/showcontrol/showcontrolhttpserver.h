#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QString>

class AccessPolicy;
class EventStream;
class LimitedTcpServer;
class ShowController;
class ShowStateTracker;

/// The HTTP side of the show control: the JSON interface under /api/v1/, the event stream
/// (a WebSocket at /api/v1/events) and the web panel at /, on one TCP port. Every request is
/// checked against the access list (403 when refused); requests that change something and
/// WebSocket upgrades that come from a browser must come from a page of this server (their
/// Origin is this server), so that a page elsewhere cannot steer the show through a browser
/// at the front of house. Bounds: request bodies of RequestBody::kMaximumSize, at most
/// kMaximumConnections open connections and kRequestsPerSecond requests a second per host.
///
/// Lives in the main thread.
class ShowControlHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr int kMaximumConnections = 64;
    static constexpr quint32 kRequestsPerSecond = 100;

    ShowControlHttpServer(const ShowStateTracker *tracker, ShowController *controller,
                          AccessPolicy *policy, QObject *parent = nullptr);

    /// Listens on the address and port; false with errorString() when the system refuses.
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] EventStream *events() const { return m_events; }

protected:
    bool handleRequest(const QHttpServerRequest &request,
                       QHttpServerResponder &responder) override;
    void missingHandler(const QHttpServerRequest &request,
                        QHttpServerResponder &responder) override;

private:
    void takeWebSockets();
    void serveApi(const QHttpServerRequest &request, QHttpServerResponder &responder,
                  QStringView path);
    void serveFixture(const QHttpServerRequest &request, QHttpServerResponder &responder,
                      QStringView rest);

    const ShowStateTracker *m_tracker;
    ShowController *m_controller;
    AccessPolicy *m_policy;
    EventStream *m_events; // a child
    LimitedTcpServer *m_server = nullptr; // a child once listening
    QString m_error;
};
