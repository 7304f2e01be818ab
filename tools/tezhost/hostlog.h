#pragma once

#include <QJsonObject>

/// The host's output: one JSON object per line on standard output, each with its record type
/// ("type") and the monotonic clock in microseconds ("t_us"), which processes on one machine
/// share, so lines of several hosts and of the simulator can be compared. Any thread; lines are
/// written whole and flushed at once.
namespace HostLog {

void write(const QString &type, QJsonObject fields = {});

/// A peer or fixture id as the simulator prints it: "0x" and 16 lower-case hex digits.
[[nodiscard]] QString hexId(quint64 id);

} // namespace HostLog
