#include "recentsenders.h"

namespace {

// An address as the table keys it, or 0 for one it does not keep (0.0.0.0 is never a sender).
quint32 keyOf(const QHostAddress &address)
{
    bool ok = false;
    const quint32 key = address.toIPv4Address(&ok);
    return ok ? key : 0;
}

} // namespace

void RecentSenders::note(const QHostAddress &address, qint64 nowMs)
{
    const quint32 key = keyOf(address);
    if (key == 0)
        return;
    if (nowMs - m_lastPrune >= 1000)
        prune(nowMs);
    const auto it = m_lastHeard.find(key);
    if (it != m_lastHeard.end())
        *it = nowMs;
    else if (m_lastHeard.size() < kCapacity)
        m_lastHeard.insert(key, nowMs);
}

bool RecentSenders::contains(const QHostAddress &address, qint64 nowMs) const
{
    const auto it = m_lastHeard.constFind(keyOf(address));
    return it != m_lastHeard.constEnd() && nowMs - *it <= kMemoryMs;
}

void RecentSenders::prune(qint64 nowMs)
{
    m_lastPrune = nowMs;
    m_lastHeard.removeIf([nowMs](const auto &entry) { return nowMs - entry.value() > kMemoryMs; });
}
