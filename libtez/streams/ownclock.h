#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <chrono>
#include <functional>

#include <libtez/tez_export.h>

/// The pace of a stream's output while its video delivers no frames: calls tick about 30 times
/// a second, in a thread of its own, while active. The ticks follow fixed deadlines on the
/// monotonic clock (a late tick does not shift the ones after it; one that falls a whole period
/// behind starts a new row rather than catching up in a burst). A tick returns the earliest
/// time it wants the next: while frames come, the stream has the clock sleep until they would
/// be missed, rather than wake 30 times a second for nothing.
///
/// A thread of its own because the video input's thread blocks in its capture while no frames
/// come, and the backend thread has its own work. setActive() from any thread; the owner deletes
/// it from any thread but the clock's own, which waits for the tick running then.
class TEZ_EXPORT OwnClock : public QThread
{
    Q_OBJECT

public:
    static constexpr int kTicksPerSecond = 30;
    static constexpr std::chrono::nanoseconds kPeriod { 1'000'000'000 / kTicksPerSecond };

    /// Returns the earliest time for the next tick; one already past asks for none later than
    /// the period.
    using Tick = std::function<std::chrono::steady_clock::time_point()>;

    /// Starts the thread, inactive.
    explicit OwnClock(Tick tick, QObject *parent = nullptr);
    ~OwnClock() override;

    void setActive(bool active);

protected:
    void run() override;

private:
    const Tick m_tick;
    QMutex m_mutex;
    QWaitCondition m_changed;
    bool m_active = false; // guarded by m_mutex, as is m_ending
    bool m_ending = false;
};
