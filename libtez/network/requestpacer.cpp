/*
 * Counts unanswered requests against a capacity and queues the surplus, one per destination. Both
 * admit() and release() drop overdue entries before comparing awaited() with the capacity. The map
 * stores serial numbers instead of positions, so removing the queue's front leaves the other
 * entries correct.
 */
#include "requestpacer.h"

#include <algorithm>

qsizetype RequestPacer::capacityFor(int bufferBytes)
{
    // 212992 bytes leave 159744 after the three quarters, so 78 answers.
    return std::max<qsizetype>(1, qsizetype(bufferBytes) * 3 / 4 / kAnswerBufferBytes);
}

bool RequestPacer::admit(qint64 nowMs)
{
    expire(nowMs);
    // Held requests go first: a new one waits behind them.
    if (!m_held.empty() || awaited() >= m_capacity)
        return false;
    m_awaited.push_back(nowMs);
    return true;
}

void RequestPacer::hold(QNetworkDatagram request)
{
    const quint64 key = destinationKey(request);
    if (const auto it = m_heldFor.constFind(key); it != m_heldFor.cend()) {
        // With base 10, serial 12 is entry 2.
        m_held[std::size_t(*it - m_heldBase)] = std::move(request);
        return;
    }
    m_heldFor.insert(key, m_heldBase + qint64(m_held.size()));
    m_held.push_back(std::move(request));
}

void RequestPacer::answersRead(qsizetype count)
{
    // Expired entries may still be answered, so count can exceed what is awaited; unclamped, the
    // erase would run past the end.
    const auto gone = std::min<qsizetype>(count, awaited());
    m_awaited.erase(m_awaited.begin(), m_awaited.begin() + gone);
}

void RequestPacer::release(qint64 nowMs, QList<QNetworkDatagram> &out)
{
    expire(nowMs);
    while (!m_held.empty() && awaited() < m_capacity) {
        QNetworkDatagram &request = m_held.front();
        // The key is needed before the move takes the request's contents.
        m_heldFor.remove(destinationKey(request));
        out.append(std::move(request));
        m_held.pop_front();
        ++m_heldBase;
        m_awaited.push_back(nowMs);
    }
}

qint64 RequestPacer::nextExpiryMs() const
{
    return m_awaited.empty() ? -1 : m_awaited.front() + kAnswerWaitMs;
}

void RequestPacer::expire(qint64 nowMs)
{
    while (!m_awaited.empty() && m_awaited.front() + kAnswerWaitMs <= nowMs)
        m_awaited.pop_front();
}

quint64 RequestPacer::destinationKey(const QNetworkDatagram &datagram)
{
    return (quint64(datagram.destinationAddress().toIPv4Address()) << 16)
            | datagram.destinationPort();
}
