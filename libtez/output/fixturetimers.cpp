#include "fixturetimers.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <libtez/output/fixture.h>

using namespace std::chrono;

namespace {

constexpr std::array<qint64, FixtureTimers::kTimerCount> kIntervalsMs = {
    Fixture::kPresenceTimeoutMs,
    Fixture::kStatusRequestIntervalMs,
    Fixture::kPacketTimeoutMs,
    Fixture::kStateIntervalMs,
};

} // namespace

FixtureTimers::FixtureTimers(QObject *parent) : QObject(parent), m_wakeUp(new QTimer(this))
{
    m_clock.start();
    m_wakeUp->setSingleShot(true);
    // Precise: the batch window, not the dispatcher's 5 % slack, decides how early a timer ends.
    m_wakeUp->setTimerType(Qt::PreciseTimer);
    connect(m_wakeUp, &QTimer::timeout, this, &FixtureTimers::expire);
}

FixtureTimers::~FixtureTimers() = default;

milliseconds FixtureTimers::interval(Timer timer)
{
    return milliseconds(kIntervalsMs[std::size_t(timer)]);
}

FixtureTimers::Handle FixtureTimers::add(Fixture *fixture)
{
    Q_ASSERT(thread() == QThread::currentThread());
    Handle handle = 0;
    if (m_freeSlots.empty()) {
        handle = Handle(m_slots.size());
        m_slots.emplace_back();
    } else {
        handle = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    Slot &slot = m_slots[handle];
    slot.fixture = fixture;
    const qint64 start = now();
    for (int i = 0; i < kTimerCount; ++i) {
        slot.deadlines[std::size_t(i)] = start + kIntervalsMs[std::size_t(i)];
        push({ slot.deadlines[std::size_t(i)], handle, slot.generation, Timer(i) });
    }
    schedule();
    return handle;
}

void FixtureTimers::remove(Handle handle)
{
    Q_ASSERT(thread() == QThread::currentThread());
    Q_ASSERT(handle < m_slots.size() && m_slots[handle].fixture);
    if (handle >= m_slots.size() || !m_slots[handle].fixture)
        return;
    Slot &slot = m_slots[handle];
    slot.fixture = nullptr;
    // The queued entries of this generation are now stale and dropped as they come up.
    ++slot.generation;
    m_freeSlots.push_back(handle);
}

void FixtureTimers::restart(Handle handle, Timer timer)
{
    Q_ASSERT(thread() == QThread::currentThread());
    Q_ASSERT(handle < m_slots.size() && m_slots[handle].fixture);
    // Never earlier than the deadline before, so the queued entry still comes up in time.
    m_slots[handle].deadlines[std::size_t(timer)] = now() + kIntervalsMs[std::size_t(timer)];
}

milliseconds FixtureTimers::remainingTime(Handle handle, Timer timer) const
{
    Q_ASSERT(handle < m_slots.size() && m_slots[handle].fixture);
    return milliseconds(std::max<qint64>(0, m_slots[handle].deadlines[std::size_t(timer)] - now()));
}

void FixtureTimers::push(const Entry &entry)
{
    m_queue.push_back(entry);
    std::push_heap(m_queue.begin(), m_queue.end());
}

void FixtureTimers::schedule()
{
    if (m_queue.empty()) {
        m_wakeUp->stop();
        m_wakeUpDue = -1;
        return;
    }
    const qint64 due = m_queue.front().due;
    if (m_wakeUpDue >= 0 && m_wakeUpDue <= due && m_wakeUp->isActive())
        return;
    m_wakeUpDue = due;
    m_wakeUp->start(int(std::max<qint64>(0, due - now())));
}

void FixtureTimers::expire()
{
    m_wakeUpDue = -1;
    // A standalone fixture owns its timers, so a handler may delete both.
    const QPointer<FixtureTimers> alive(this);
    const qint64 current = now();
    const qint64 horizon = current + kBatchMs;
    while (!m_queue.empty() && m_queue.front().due <= horizon) {
        std::pop_heap(m_queue.begin(), m_queue.end());
        Entry entry = m_queue.back();
        m_queue.pop_back();
        Slot &slot = m_slots[entry.handle];
        if (slot.generation != entry.generation)
            continue;
        qint64 &deadline = slot.deadlines[std::size_t(entry.timer)];
        if (deadline > horizon) {
            // Restarted since it was queued: it waits for its stored deadline.
            entry.due = deadline;
            push(entry);
            continue;
        }
        // Repeating, on the grid of its start like a QTimer; after a stall of this thread it
        // continues one interval from now instead of catching up.
        const qint64 interval = kIntervalsMs[std::size_t(entry.timer)];
        deadline += interval;
        if (deadline <= current)
            deadline = current + interval;
        entry.due = deadline;
        push(entry);
        Fixture *fixture = slot.fixture;
        fixture->expire(entry.timer);
        if (!alive)
            return;
    }
    schedule();
}
