/*
 * Answers the HTTP side of the show control. handleRequest() checks the host first, then hands
 * "/api/" paths to serveApi(), serves the panel's files from a fixed table, and leaves the rest to
 * missingHandler(). Reads come from the tracker's state; changes are parsed by RequestBody, passed
 * to the controller and answered with the state they are expected to lead to. WebSocket upgrades
 * take another way: the verifier set up in the constructor judges them, and takeWebSockets() moves
 * the accepted ones to the event stream. Errors leave as JSON with an "error" member.
 */
#include "showcontrolhttpserver.h"

#include <QFile>
#include <QHttpHeaders>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerWebSocketUpgradeResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

#include <chrono>

#include "accesspolicy.h"
#include "eventstream.h"
#include "fixtureid.h"
#include "limitedtcpserver.h"
#include "requestbody.h"
#include "showcontroller.h"
#include "showcontrollogging.h"
#include "showstatejson.h"
#include "showstatetracker.h"

using namespace Qt::StringLiterals;
using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

namespace {

// Shared by the upgrade verifier and serveApi(), so that the path which accepts a WebSocket is the
// one that tells a plain request to upgrade.
constexpr auto kEventsPath = "/api/v1/events";

// One row of the panel's table: the exact request path, the Qt resource that answers it and the
// content type sent along.
struct PanelFile
{
    const char *path;
    const char *resource;
    const char *contentType;
};

// A request path is only compared with these rows and never becomes part of a file name. "/" and
// "/index.html" lead to the same resource. A new panel file needs a row here, or it is answered
// with 404.
constexpr PanelFile kPanelFiles[] = {
    { "/", ":/showcontrol/panel/index.html", "text/html; charset=utf-8" },
    { "/index.html", ":/showcontrol/panel/index.html", "text/html; charset=utf-8" },
    { "/panel.css", ":/showcontrol/panel/panel.css", "text/css; charset=utf-8" },
    { "/panel.js", ":/showcontrol/panel/panel.js", "text/javascript; charset=utf-8" },
    { "/icon.svg", ":/showcontrol/panel/icon.svg", "image/svg+xml" },
};

// "no-store" keeps browsers and proxies from answering with an old show state.
QHttpHeaders jsonHeaders()
{
    QHttpHeaders headers;
    headers.append(QHttpHeaders::WellKnownHeader::ContentType, "application/json");
    headers.append(QHttpHeaders::WellKnownHeader::CacheControl, "no-store");
    return headers;
}

// Writes the whole answer, so it must be called once at most for a request.
void respond(QHttpServerResponder &responder, Status status, const QJsonObject &body)
{
    responder.write(QJsonDocument(body).toJson(QJsonDocument::Compact), jsonHeaders(), status);
}

void respondError(QHttpServerResponder &responder, Status status, const QString &error)
{
    respond(responder, status, QJsonObject { { u"error"_s, error } });
}

// HTTP wants a 405 to name the permitted methods in Allow. As respond() takes no further headers,
// the answer is written here directly.
void respondNotAllowed(QHttpServerResponder &responder, const char *allowed)
{
    QHttpHeaders headers = jsonHeaders();
    headers.append(QHttpHeaders::WellKnownHeader::Allow, allowed);
    responder.write(QJsonDocument(QJsonObject { { u"error"_s, u"method not allowed"_s } })
                            .toJson(QJsonDocument::Compact),
                    headers, Status::MethodNotAllowed);
}

// A browser names the page a request comes from; anything but a page of this server is
// refused. Programs such as curl send no Origin.
bool fromOwnPage(const QHttpServerRequest &request)
{
    const QByteArray origin = request.value("origin");
    return origin.isEmpty() || origin == "http://" + request.value("host");
}

} // namespace

// The event stream is made before the verifier and the signal connection below, as both use it.
// Tracker, controller and policy are kept as plain pointers and must outlive the server.
ShowControlHttpServer::ShowControlHttpServer(const ShowStateTracker *tracker,
                                             ShowController *controller, AccessPolicy *policy,
                                             QObject *parent)
    : QAbstractHttpServer(parent),
      m_tracker(tracker),
      m_controller(controller),
      m_policy(policy),
      m_events(new EventStream(tracker, this))
{
    // The setters only fill this local object; nothing applies until setConfiguration() below.
    QHttpServerConfiguration configuration;
    configuration.setMaximumBodySize(RequestBody::kMaximumSize);
    configuration.setMaximumUrlSize(2048);
    configuration.setMaximumTotalHeaderSize(16 * 1024);
    configuration.setMaximumHeaderFieldCount(64);
    configuration.setRateLimitPerSecond(kRequestsPerSecond);
    configuration.setKeepAliveTimeout(std::chrono::seconds(30));
    setConfiguration(configuration);

    // Upgrades do not pass through handleRequest(), so the host and Origin checks are repeated
    // here. Other paths are passed on, and with no verifier accepting them the upgrade is refused.
    addWebSocketUpgradeVerifier(this, [this](const QHttpServerRequest &request) {
        if (request.url().path() != QLatin1StringView(kEventsPath))
            return QHttpServerWebSocketUpgradeResponse::passToNext();
        if (!m_policy->admit(request.remoteAddress(), "HTTP"_L1))
            return QHttpServerWebSocketUpgradeResponse::deny(403, "Forbidden");
        if (!fromOwnPage(request))
            return QHttpServerWebSocketUpgradeResponse::deny(403, "Forbidden");
        // Asked before accepting, while the client can still be told 503 in plain HTTP; after the
        // upgrade only closing the socket would be left.
        if (m_events->isFull())
            return QHttpServerWebSocketUpgradeResponse::deny(503, "Service Unavailable");
        return QHttpServerWebSocketUpgradeResponse::accept();
    });
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
            &ShowControlHttpServer::takeWebSockets);
}

// The TCP server has to listen before bind() takes it over. m_server is set only when both steps
// succeed, so after a first failed attempt port() still gives 0.
bool ShowControlHttpServer::listen(const QHostAddress &address, quint16 port)
{
    auto *server = new LimitedTcpServer(kMaximumConnections, this);
    if (!server->listen(address, port) || !bind(server)) {
        // The text is copied before the server that holds it is deleted.
        m_error = server->errorString();
        delete server;
        return false;
    }
    m_server = server;
    m_error.clear();
    return true;
}

quint16 ShowControlHttpServer::port() const
{
    // Read from the socket rather than remembered, so that listening on port 0 gives the port the
    // system picked.
    return m_server ? m_server->serverPort() : 0;
}

void ShowControlHttpServer::takeWebSockets()
{
    // Several connections may be waiting by the time the signal is handled, hence a loop. Each
    // socket is owned by the unique_ptr until it is moved into the event stream.
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> client = nextPendingWebSocketConnection();
        if (client)
            m_events->addClient(std::move(client));
    }
}

// True means that the responder has been used; false means that nothing was written, and sends the
// request on to missingHandler().
bool ShowControlHttpServer::handleRequest(const QHttpServerRequest &request,
                                          QHttpServerResponder &responder)
{
    // Comes before any look at the path, so a refused host gets the same 403 whether the path
    // exists or not.
    if (!m_policy->admit(request.remoteAddress(), "HTTP"_L1)) {
        respondError(responder, Status::Forbidden, u"not allowed"_s);
        return true;
    }
    const QString path = request.url().path();
    // serveApi() answers unknown paths below "/api/" itself, so the request counts as handled in
    // each case.
    if (path.startsWith(u"/api/"_s)) {
        serveApi(request, responder, path);
        return true;
    }
    for (const PanelFile &file : kPanelFiles) {
        if (path != QLatin1StringView(file.path))
            continue;
        if (request.method() != Method::Get) {
            respondNotAllowed(responder, "GET");
            return true;
        }
        QFile resource(QString::fromLatin1(file.resource));
        // Nothing has been written yet, so returning false still lets missingHandler() answer with
        // 404.
        if (!resource.open(QIODevice::ReadOnly)) {
            qCWarning(lcShowControlHttp) << "the panel's" << file.resource << "is missing";
            return false;
        }
        QHttpHeaders headers;
        headers.append(QHttpHeaders::WellKnownHeader::ContentType, file.contentType);
        // "no-cache" lets a browser keep the file but makes it ask again before each use, so a
        // panel from an earlier run is not shown unchecked.
        headers.append(QHttpHeaders::WellKnownHeader::CacheControl, "no-cache");
        headers.append("x-content-type-options", "nosniff");
        // Limits the page to scripts, styles and connections of its own origin, so inline scripts
        // and styles in the panel would not run. Images may also be data: URLs, and no other page
        // may frame the panel.
        headers.append("content-security-policy",
                       "default-src 'self'; connect-src 'self'; img-src 'self' data:; "
                       "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        responder.write(resource.readAll(), headers, Status::Ok);
        return true;
    }
    return false;
}

void ShowControlHttpServer::missingHandler(const QHttpServerRequest &,
                                           QHttpServerResponder &responder)
{
    respondError(responder, Status::NotFound, u"not found"_s);
}

// Expects a host already admitted by handleRequest(). Each branch writes exactly one answer. Paths
// are compared whole, so "/api/v1/state/" with its trailing slash is not found.
void ShowControlHttpServer::serveApi(const QHttpServerRequest &request,
                                     QHttpServerResponder &responder, QStringView path)
{
    const Method method = request.method();
    // PUT and POST are the only methods the changing paths below accept. Another method skips the
    // Origin check and ends at those paths with 405, before anything is published.
    const bool changes = method == Method::Put || method == Method::Post;
    if (changes && !fromOwnPage(request)) {
        respondError(responder, Status::Forbidden, u"cross-origin request refused"_s);
        return;
    }
    if (path == u"/api/v1/state"_s) {
        if (method != Method::Get)
            return respondNotAllowed(responder, "GET");
        respond(responder, Status::Ok, ShowStateJson::state(m_tracker->state()));
    } else if (path == u"/api/v1/output"_s) {
        if (method != Method::Put)
            return respondNotAllowed(responder, "PUT");
        // The result holds either the parsed change or an error text; the text goes back to the
        // client with 400 and the controller is not called.
        const RequestBody::Result<OutputChange> change = RequestBody::output(request.body());
        if (const QString *error = std::get_if<QString>(&change))
            return respondError(responder, Status::BadRequest, *error);
        // Answers with the expected output, as the library has not applied the command yet when
        // this returns.
        respond(responder, Status::Ok,
                ShowStateJson::output(m_controller->applyOutput(std::get<OutputChange>(change))));
    } else if (path == u"/api/v1/source/switch"_s) {
        if (method != Method::Post)
            return respondNotAllowed(responder, "POST");
        const RequestBody::Result<SourceRequest> source = RequestBody::source(request.body());
        if (const QString *error = std::get_if<QString>(&source))
            return respondError(responder, Status::BadRequest, *error);
        const bool primary = m_controller->applySource(std::get<SourceRequest>(source));
        respond(responder, Status::Ok,
                QJsonObject { { u"onAir"_s, primary ? u"primary"_s : u"secondary"_s } });
    } else if (path == QLatin1StringView(kEventsPath)) {
        // Reached by a request without an upgrade; it gets 426.
        respondError(responder, Status::UpgradeRequired, u"WebSocket upgrade required"_s);
    } else if (path.startsWith(u"/api/v1/fixtures/"_s)) {
        // 17 is the length of "/api/v1/fixtures/", so "/api/v1/fixtures/X/identify" leaves
        // "X/identify". Keep the number in step with the prefix.
        serveFixture(request, responder, path.sliced(17));
    } else {
        respondError(responder, Status::NotFound, u"not found"_s);
    }
}

void ShowControlHttpServer::serveFixture(const QHttpServerRequest &request,
                                         QHttpServerResponder &responder, QStringView rest)
{
    // Splits at the first slash: "X" is the fixture itself, "X/identify" its action. "X/" and
    // "X/identify/more" have actions other than "identify" and are not found.
    const qsizetype slash = rest.indexOf(u'/');
    const QStringView idText = slash < 0 ? rest : rest.first(slash);
    const QStringView action = slash < 0 ? QStringView() : rest.sliced(slash + 1);
    if (slash >= 0 && action != u"identify"_s)
        return respondError(responder, Status::NotFound, u"not found"_s);
    const std::optional<quint64> id = FixtureId::parse(idText);
    // The state also keeps offline fixtures, and these are refused like unknown ones. The check
    // comes before the method and the body, so a wrong method on an unknown fixture gives 404, not
    // 405.
    if (!id || !m_tracker->state().onlineFixture(*id))
        return respondError(responder, Status::NotFound, u"unknown fixture"_s);
    const Method method = request.method();
    // Both ways below fill the same kind of result, so the error check and the answer are shared.
    RequestBody::Result<FixtureChange> change;
    if (slash < 0) {
        if (method != Method::Put)
            return respondNotAllowed(responder, "PUT");
        change = RequestBody::fixture(request.body(), *id);
    } else {
        if (method != Method::Post)
            return respondNotAllowed(responder, "POST");
        change = RequestBody::identify(request.body(), *id);
    }
    if (const QString *error = std::get_if<QString>(&change))
        return respondError(responder, Status::BadRequest, *error);
    respond(responder, Status::Ok,
            ShowStateJson::fixture(m_controller->applyFixture(std::get<FixtureChange>(change))));
}
