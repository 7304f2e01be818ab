#pragma once

#include <QtGlobal>

namespace TestSupport {

/// The resident set size of a process in MiB, as /proc reports it: of this process by default.
/// 0 when it cannot be read (the process has gone, or there is no /proc).
double residentMiB(qint64 pid = 0);

} // namespace TestSupport
