#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QLatin1StringView>

#include <optional>

#include "accesslist.h"

/// Decides, per request, whether its host may control the show, and logs a refusal at most
/// once a minute per host (a refused host that keeps sending cannot fill the log). Before a
/// list is set every host may; after an unreadable list none may.
///
/// Lives in the main thread.
class AccessPolicy
{
public:
    static constexpr qint64 kRefusalLogIntervalMs = 60 * 1000;
    /// Hosts whose last refusal is remembered; beyond them refusals go unlogged until the
    /// oldest have aged out, so a flood of forged senders cannot grow the table.
    static constexpr int kMaximumRememberedHosts = 256;

    AccessPolicy();

    void setList(const AccessList &list) { m_list = list; }
    /// Nobody may: the setting could not be read.
    void refuseAll() { m_list.reset(); }

    [[nodiscard]] bool allows(const QHostAddress &host) const;
    /// allows(), logging a refusal through `via` ("OSC", "HTTP") when it is due.
    [[nodiscard]] bool admit(const QHostAddress &host, QLatin1StringView via);
    /// The same at a given time on the monotonic clock, for tests.
    [[nodiscard]] bool admit(const QHostAddress &host, QLatin1StringView via, qint64 nowMs);

private:
    std::optional<AccessList> m_list;
    QElapsedTimer m_clock;
    QHash<QHostAddress, qint64> m_lastLogged; // ms on m_clock
};
