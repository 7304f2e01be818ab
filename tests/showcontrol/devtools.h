#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <optional>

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
