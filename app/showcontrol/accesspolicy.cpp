/*
 * Checks each request's host against the current list and thins out the log of refusals with a
 * table of last log times per normalized host. The table decides only whether a line is written,
 * not the answer.
 */
#include "accesspolicy.h"

#include "showcontrollogging.h"

AccessPolicy::AccessPolicy() : m_list(AccessList {})
{
    m_clock.start();
}

bool AccessPolicy::allows(const QHostAddress &host) const
{
    return m_list && m_list->allows(host);
}

bool AccessPolicy::admit(const QHostAddress &host, QLatin1StringView via)
{
    return admit(host, via, m_clock.elapsed());
}

bool AccessPolicy::admit(const QHostAddress &host, QLatin1StringView via, qint64 nowMs)
{
    if (allows(host))
        return true;
    const QHostAddress key = AccessList::normalized(host);
    const auto last = m_lastLogged.constFind(key);
    // A host logged at 10000 ms stays quiet until 70000 ms. Suppressed refusals leave the stored
    // time alone, so steady sending cannot silence it for good.
    if (last != m_lastLogged.cend() && nowMs - *last < kRefusalLogIntervalMs)
        return false;
    if (last == m_lastLogged.cend() && m_lastLogged.size() >= kMaximumRememberedHosts) {
        m_lastLogged.removeIf([nowMs](const auto &entry) {
            return nowMs - entry.value() >= kRefusalLogIntervalMs;
        });
        if (m_lastLogged.size() >= kMaximumRememberedHosts)
            return false;
    }
    m_lastLogged.insert(key, nowMs);
    qCWarning(lcShowControl).noquote()
            << "refused" << via << "request from" << key.toString()
            << "(not in remoteControlHosts; logged once a minute per host)";
    return false;
}
