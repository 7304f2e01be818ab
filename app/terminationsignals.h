#pragma once

#include <QList>
#include <QObject>

#include "shutdownwatchdog.h"

class QSocketNotifier;

/// Turns the signals that ask the process to end (SIGTERM, SIGINT, and SIGHUP at the end of a
/// session) into a Qt signal in the main thread, so that they run the same orderly shutdown as
/// the Quit menu instead of killing the process with the backend running. The C signal handler
/// only writes the signal's number into a socket pair (the only safe thing it can do); a
/// socket notifier reads it in the event loop.
///
/// The orderly path gets ShutdownWatchdog::kGraceMs: the handler also arms a watchdog, which
/// ends the process with exit code 128 + the signal's number, and a log line, if the program is
/// still running then (a stuck or flooded main thread, a backend that does not stop). The
/// watchdog is disarmed when this object goes, at the end of the orderly path.
///
/// POSIX (Linux, macOS). At most one per process; lives in the main thread. The previous dispositions come back when
/// it is destroyed.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr; // a child
    QList<int> m_installed;
    ShutdownWatchdog m_watchdog;
};
