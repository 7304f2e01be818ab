#pragma once

#include <QHash>
#include <QNetworkDatagram>

#include <deque>

#include <libtez/tez_export.h>

/// Paces status requests to what the status socket's receive buffer can hold of their answers.
/// Every request written may bring an answer that waits in that buffer until it is read; while
/// as many answers are awaited as the buffer holds, further requests are held back, and they
/// leave as answers are read. So however late the reading thread gets its turn (a takeover asks
/// every fixture at once, on a loaded machine), the answers on their way fit in the buffer.
///
/// An answer that does not come within kAnswerWaitMs is no longer awaited: its fixture is gone
/// or lost the request, and it must not hold back the others for long. A request held for a
/// fixture that already has one held replaces it: it carries the same question, with the newest
/// placement, so a burst of rounds never holds more than one request per fixture.
///
/// Not thread-safe; used by the network thread only. Times are a monotonic clock in ms.
class TEZ_EXPORT RequestPacer
{
public:
    /// What a small datagram is charged in a receive buffer, bookkeeping included: 832 bytes
    /// over loopback and veth on Linux; the receive rings of network cards may charge more.
    static constexpr int kAnswerBufferBytes = 2048;
    static constexpr qint64 kAnswerWaitMs = 25;

    /// Answers awaited at most for a receive buffer of bufferBytes (as the system reports it):
    /// three quarters of what it holds, at least one.
    [[nodiscard]] static qsizetype capacityFor(int bufferBytes);

    void setCapacity(qsizetype answers) { m_capacity = answers > 0 ? answers : 1; }
    [[nodiscard]] qsizetype capacity() const { return m_capacity; }

    /// Whether a request may be written now; if so it is counted as awaiting its answer. When
    /// not, the caller holds it back with hold().
    [[nodiscard]] bool admit(qint64 nowMs);
    /// Keeps request until there is room; one held for the same destination is replaced, and the
    /// new one takes its place in the line.
    void hold(QNetworkDatagram request);
    /// count answers were read: as many of the oldest awaited answers came.
    void answersRead(qsizetype count);
    /// Moves the held requests that fit now to out, oldest first, each counted as awaited.
    void release(qint64 nowMs, QList<QNetworkDatagram> &out);

    [[nodiscard]] qsizetype awaited() const { return qsizetype(m_awaited.size()); }
    [[nodiscard]] qsizetype held() const { return qsizetype(m_held.size()); }
    /// When the oldest awaited answer stops being awaited; -1 when none is.
    [[nodiscard]] qint64 nextExpiryMs() const;

private:
    void expire(qint64 nowMs);
    static quint64 destinationKey(const QNetworkDatagram &datagram);

    qsizetype m_capacity = 1;
    std::deque<qint64> m_awaited; // when each awaited answer's request was written, oldest first
    std::deque<QNetworkDatagram> m_held;
    qint64 m_heldBase = 0; // serial number of m_held's first entry
    QHash<quint64, qint64> m_heldFor; // destination -> serial number of its held request
};
