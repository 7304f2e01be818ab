#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebSocket>

#include <memory>
#include <optional>

class QProcess;

namespace TestSupport {
class TestNetwork;
}

// A client of a browser's DevTools protocol over its WebSocket, attached to one page: commands
// with their answers, the page's script evaluated, input sent. Waits keep the event loop running.
class DevTools : public QObject
{
public:
    /// Connects to the browser's endpoint ("ws://127.0.0.1:port/devtools/browser/...") and
    /// attaches to its first page; false with errorString() when that fails.
    [[nodiscard]] bool attach(const QUrl &browser);
    [[nodiscard]] QString errorString() const { return m_error; }

    /// The command's result, or nothing (errorString() says why) after timeoutMs.
    std::optional<QJsonObject> call(const QString &method, const QJsonObject &params = {},
                                    int timeoutMs = 10000);
    /// The value of a script expression in the page (promises awaited); undefined on failure.
    QJsonValue evaluate(const QString &expression);
    /// A tap (mouse press and release) at the middle of the element the selector finds.
    [[nodiscard]] bool click(const QString &selector);

private:
    std::optional<QJsonObject> send(const QString &method, const QJsonObject &params,
                                    bool toPage, int timeoutMs);

    QWebSocket m_socket;
    QString m_session;
    int m_nextId = 1;
    QHash<int, QJsonObject> m_answers;
    QString m_error;
};

/// Headless Chromium from the distribution, started inside a host of a test network on url,
/// with its DevTools endpoint found.
class HeadlessBrowser
{
public:
    static constexpr auto kPath = "/usr/bin/chromium";

    /// Why the browser cannot run here (it is not installed), or empty.
    static QString unavailableReason();

    HeadlessBrowser();
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser &) = delete;
    HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

    /// Starts it in host with a window of size; false with errorString() when it does not come
    /// up within 30 s.
    [[nodiscard]] bool start(TestSupport::TestNetwork &network, const QString &host,
                             const QUrl &url, QSize size);
    /// Its DevTools endpoint, for DevTools::attach().
    [[nodiscard]] QUrl endpoint() const { return m_endpoint; }
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    QTemporaryDir m_profile;
    std::unique_ptr<QProcess> m_process;
    QUrl m_endpoint;
    QString m_error;
};
