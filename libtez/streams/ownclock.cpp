/*
 * Runs the tick callback from a loop that sleeps on one wait condition, either until a change
 * while inactive or until the next deadline while active. setActive() and the destructor change
 * the flags under the mutex and wake the loop, which then decides everything afresh.
 */
#include "ownclock.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

#include <algorithm>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

OwnClock::OwnClock(Tick tick, QObject *parent)
    : QThread(parent), m_tick(std::move(tick))
{
    setObjectName(u"OwnClock (0x%1)"_s.arg(quintptr(this), 0, 16));
    start(QThread::InheritPriority);
}

OwnClock::~OwnClock()
{
    {
        const QMutexLocker locker(&m_mutex);
        m_ending = true;
        m_changed.wakeAll();
    }
    // The lock is released by now, since run() needs it to see m_ending and return.
    wait();
}

void OwnClock::setActive(bool active)
{
    const QMutexLocker locker(&m_mutex);
    if (m_active == active)
        return;
    m_active = active;
    m_changed.wakeAll();
}

void OwnClock::run()
{
    QMutexLocker locker(&m_mutex);
    Clock::time_point deadline;
    bool ticking = false;
    while (!m_ending) {
        if (!m_active) {
            ticking = false;
            m_changed.wait(&m_mutex);
            continue;
        }
        const Clock::time_point now = Clock::now();
        // With a deadline at 100 ms, waking at 120 ticks at once and keeps the next at about 133;
        // waking at 140 starts over, with the next at about 173.
        if (!ticking || now - deadline > kPeriod) {
            // The first tick one period after activation, as if a frame had just gone out.
            deadline = now + kPeriod;
            ticking = true;
        }
        if (now < deadline) {
            m_changed.wait(&m_mutex, QDeadlineTimer(deadline, Qt::PreciseTimer));
            continue; // woken early (a change) or on time: decided afresh
        }
        deadline += std::chrono::duration_cast<Clock::duration>(kPeriod);
        // Unlocked for the tick, so that setActive() does not wait for a frame being sent.
        locker.unlock();
        const Clock::time_point notBefore = m_tick();
        locker.relock();
        // A default time point lies in the past and leaves the deadline as it is; a later one
        // postpones the tick.
        deadline = std::max(deadline, notBefore);
    }
}
