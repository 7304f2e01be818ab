#pragma once

#include <QObject>

#include <chrono>

class QTimer;

/// Tells the service manager's watchdog that the backend thread still runs its event loop:
/// WATCHDOG=1 every interval, from that thread, so that a backend that hangs stops the pings
/// and the service manager restarts the program.
///
/// Lives in the backend thread: made without parent, moved there, started by start() queued
/// into it, and deleted when the thread finishes.
class WatchdogPinger : public QObject
{
    Q_OBJECT

public:
    explicit WatchdogPinger(std::chrono::milliseconds interval);

public Q_SLOTS:
    void start();

private:
    std::chrono::milliseconds m_interval;
    QTimer *m_timer = nullptr; // a child, made in start() in the backend thread
};
