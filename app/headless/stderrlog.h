#pragma once

#include <QtLogging>

/// Writes every log line to standard error in the process's message pattern, whatever the
/// platform's default handler would do with it (on some systems it goes to the system log
/// instead when standard error is no terminal). When standard error is the system journal's
/// stream (systemd says so in JOURNAL_STREAM), each line starts with its syslog priority
/// ("<4>" for a warning), so the journal keeps the levels.
///
/// Install it before LogEmitter::init(), which hands every message on to it. Any thread.
namespace StderrLog {

void install();
void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace StderrLog
