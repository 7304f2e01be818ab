/*
 * Pings at once on start() and then from a repeating timer; the early return keeps a second
 * start() from adding another timer.
 */
#include "watchdogpinger.h"

#include <QThread>
#include <QTimer>

#include "systemdnotifier.h"

WatchdogPinger::WatchdogPinger(std::chrono::milliseconds interval) : m_interval(interval) { }

void WatchdogPinger::start()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [] { SystemdNotifier::notify("WATCHDOG=1"); });
    m_timer->start(m_interval);
    SystemdNotifier::notify("WATCHDOG=1");
}
