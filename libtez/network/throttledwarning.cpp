/*
 * Limits a repeated log message with a single-shot timer: while it runs, warn() only stores and
 * counts, and endInterval() then logs the summary and starts it again.
 */
#include "throttledwarning.h"

using namespace Qt::StringLiterals;

ThrottledWarning::ThrottledWarning(Category category, std::chrono::milliseconds interval,
                                   QObject *parent)
    : QObject(parent), m_category(category), m_interval(this)
{
    m_interval.setSingleShot(true);
    m_interval.setInterval(interval);
    connect(&m_interval, &QTimer::timeout, this, &ThrottledWarning::endInterval);
}

void ThrottledWarning::warn(const QString &message)
{
    if (m_interval.isActive()) {
        m_lastMessage = message;
        ++m_pending;
        return;
    }
    qCWarning(m_category).noquote() << message;
    m_interval.start();
}

void ThrottledWarning::endInterval()
{
    // After a quiet interval the timer stays stopped, so the next warning is logged at once. Three
    // warnings in one interval give the first, then the last with count 2.
    if (m_pending == 0)
        return;
    const qint64 count = m_pending;
    m_pending = 0;
    qCWarning(m_category).noquote()
            << u"%1 (%2 times in the last %3 ms)"_s.arg(m_lastMessage)
                       .arg(count)
                       .arg(m_interval.intervalAsDuration().count());
    // The next one again waits for a whole interval.
    m_interval.start();
}
