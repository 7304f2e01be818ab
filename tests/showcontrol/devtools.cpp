/*
 * Starts a headless browser inside a test network and drives one of its pages with JSON commands
 * over a WebSocket. HeadlessBrowser::start() reads the endpoint from the browser's output, and
 * DevTools::attach() connects to it and obtains the session id that page commands need. Every
 * command passes through send(), which numbers it and waits until the socket's handler has stored
 * the answer with that number. evaluate() and click() build on this through call().
 */
#include "devtools.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;

bool DevTools::attach(const QUrl &browser)
{
    // Answers wait here under their id until send() takes them. Messages without an id are events
    // of the protocol and are dropped.
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.contains(u"id"_s))
            m_answers.insert(message.value(u"id"_s).toInt(), message);
    });
    // The browser's messages can be large (screenshots).
    m_socket.setMaxAllowedIncomingMessageSize(256 * 1024 * 1024);
    m_socket.open(browser);
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                         10000)) {
        m_error = u"cannot reach the browser at "_s + browser.toString();
        return false;
    }
    // Addressed to the browser itself, as there is no session yet.
    const std::optional<QJsonObject> targets = send(u"Target.getTargets"_s, {}, false, 10000);
    if (!targets)
        return false;
    QString page;
    for (const QJsonValue &target : targets->value(u"targetInfos"_s).toArray()) {
        if (target[u"type"_s].toString() == u"page"_s) {
            page = target[u"targetId"_s].toString();
            break;
        }
    }
    if (page.isEmpty()) {
        m_error = u"the browser has no page"_s;
        return false;
    }
    // With flatten, the page's commands share this socket and are told apart by a top-level
    // sessionId, which is what send() writes.
    const std::optional<QJsonObject> attached = send(
            u"Target.attachToTarget"_s, { { u"targetId"_s, page }, { u"flatten"_s, true } },
            false, 10000);
    if (!attached)
        return false;
    m_session = attached->value(u"sessionId"_s).toString();
    return !m_session.isEmpty();
}

std::optional<QJsonObject> DevTools::call(const QString &method, const QJsonObject &params,
                                          int timeoutMs)
{
    // Needs a successful attach() first, because the command carries its session id.
    return send(method, params, true, timeoutMs);
}

std::optional<QJsonObject> DevTools::send(const QString &method, const QJsonObject &params,
                                          bool toPage, int timeoutMs)
{
    // Ids are not reused: attach() on a new object spends 1 and 2, so the first page command is 3.
    // An answer that arrives after its timeout therefore cannot pass for that of a later command.
    const int id = m_nextId++;
    QJsonObject command { { u"id"_s, id }, { u"method"_s, method }, { u"params"_s, params } };
    if (toPage)
        command.insert(u"sessionId"_s, m_session);
    m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(command).toJson(QJsonDocument::Compact)));
    // The wait runs the event loop, without which the socket could not deliver the answer.
    if (!QTest::qWaitFor([this, id] { return m_answers.contains(id); }, timeoutMs)) {
        m_error = method + u": no answer"_s;
        return std::nullopt;
    }
    const QJsonObject answer = m_answers.take(id);
    // Covers commands the browser rejects. A script that throws still counts as an answered
    // command, and evaluate() looks for that itself.
    if (answer.contains(u"error"_s)) {
        m_error = method + u": "_s
                + QString::fromUtf8(QJsonDocument(answer.value(u"error"_s).toObject()).toJson());
        return std::nullopt;
    }
    return answer.value(u"result"_s).toObject();
}

QJsonValue DevTools::evaluate(const QString &expression)
{
    // returnByValue brings the value itself as JSON instead of a reference to an object in the
    // page.
    const std::optional<QJsonObject> result =
            call(u"Runtime.evaluate"_s, { { u"expression"_s, expression },
                                          { u"returnByValue"_s, true },
                                          { u"awaitPromise"_s, true } });
    if (!result || result->contains(u"exceptionDetails"_s))
        return QJsonValue(QJsonValue::Undefined);
    // A missing value also reads as undefined, so an expression that yields undefined looks the
    // same as a failure.
    return result->value(u"result"_s).toObject().value(u"value"_s);
}

bool DevTools::click(const QString &selector)
{
    // Wrapping the selector in a JSON array and cutting off the brackets leaves a quoted, escaped
    // string that is valid in the script. Scrolling comes before measuring, and without animation,
    // so the rectangle is the final one within the viewport. An element at x 10 with width 20
    // gives 20 as the middle.
    const QJsonValue box = evaluate(
            u"(() => { const e = document.querySelector(%1);"
            " e.scrollIntoView({ block: 'center', behavior: 'instant' });"
            " const r = e.getBoundingClientRect();"
            " return [r.x + r.width / 2, r.y + r.height / 2]; })()"_s
                    .arg(QString::fromUtf8(QJsonDocument(QJsonArray { selector })
                                                   .toJson(QJsonDocument::Compact))
                                 .chopped(1)
                                 .sliced(1)));
    // When nothing matches, e is null and the script throws, so evaluate() returns undefined and
    // no click is sent.
    if (!box.isArray())
        return false;
    const double x = box[0].toDouble();
    const double y = box[1].toDouble();
    for (const auto &type : { u"mousePressed"_s, u"mouseReleased"_s }) {
        if (!call(u"Input.dispatchMouseEvent"_s,
                  { { u"type"_s, type }, { u"x"_s, x }, { u"y"_s, y },
                    { u"button"_s, u"left"_s }, { u"clickCount"_s, 1 } }))
            return false;
    }
    return true;
}

QString HeadlessBrowser::unavailableReason()
{
    if (QFileInfo(QString::fromLatin1(kPath)).isExecutable())
        return {};
    return u"no browser at %1: the test needs the distribution's chromium package"_s.arg(
            QString::fromLatin1(kPath));
}

// Defined here, where QProcess is a complete type; the header only declares it, and the unique_ptr
// member needs more than that.
HeadlessBrowser::HeadlessBrowser() = default;

HeadlessBrowser::~HeadlessBrowser()
{
    // The process must be gone before its members are destroyed: the profile folder it writes to
    // is removed with them. Null when no process was ever started.
    if (m_process) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
}

bool HeadlessBrowser::start(TestSupport::TestNetwork &network, const QString &host,
                            const QUrl &url, QSize size)
{
    if (!m_profile.isValid()) {
        m_error = u"no profile folder"_s;
        return false;
    }
    // Port 0 lets the browser pick a free port, which is why the endpoint has to be read from its
    // output. The profile folder keeps its state apart from any other browser's.
    QStringList arguments { u"--headless"_s,
                            u"--disable-gpu"_s,
                            u"--no-first-run"_s,
                            u"--disable-background-networking"_s,
                            u"--disable-component-update"_s,
                            u"--disable-sync"_s,
                            u"--user-data-dir="_s + m_profile.path(),
                            u"--remote-debugging-port=0"_s,
                            u"--window-size=%1,%2"_s.arg(size.width()).arg(size.height()),
                            url.toString() };
    // Chromium refuses to run as root with its sandbox on.
    if (::geteuid() == 0)
        arguments.prepend(u"--no-sandbox"_s);
    m_process = network.start(host, QString::fromLatin1(kPath), arguments);
    if (!m_process) {
        m_error = network.errorString();
        return false;
    }
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // The browser names its endpoint on its standard error.
    static const QRegularExpression endpoint(u"DevTools listening on (ws://\\S+)"_s);
    // Collected over several reads, since the line may arrive in pieces; it also serves as the
    // error text.
    QString said;
    // An exit of the browser ends the wait early instead of using up the 30 s. The result is then
    // true without an endpoint, so the address is checked as well.
    const bool found = QTest::qWaitFor(
            [&] {
                said += QString::fromLocal8Bit(m_process->readAllStandardError());
                const QRegularExpressionMatch match = endpoint.match(said);
                if (match.hasMatch())
                    m_endpoint = QUrl(match.captured(1));
                return match.hasMatch() || m_process->state() == QProcess::NotRunning;
            },
            30000);
    if (!found || !m_endpoint.isValid()) {
        m_error = u"the browser did not start:\n"_s + said;
        return false;
    }
    return true;
}
