#pragma once

#include <QByteArrayView>

#include <chrono>

/// The service manager's notification protocol, as a service of type "notify" speaks it: one
/// datagram of "KEY=value" lines ("READY=1", "WATCHDOG=1", "STOPPING=1", "STATUS=...") to the
/// socket named in NOTIFY_SOCKET (a path, or an abstract name after "@"). Without that variable
/// (the program was not started as such a service) nothing is sent.
///
/// Free of state; any thread.
namespace SystemdNotifier {

/// Sends the lines; false when there is no socket to send to or the system refused.
bool notify(QByteArrayView state);

/// How often the service manager wants WATCHDOG=1 at the latest (WATCHDOG_USEC, when
/// WATCHDOG_PID is unset or this process); zero when it watches nothing.
[[nodiscard]] std::chrono::microseconds watchdogInterval();

} // namespace SystemdNotifier
