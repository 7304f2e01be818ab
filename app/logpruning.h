#pragma once

class QDateTime;
class QString;

/// Removes old log files ("*.log") from directory: everything modified more than maxAgeDays
/// before now, and of the rest everything but the newest keepFiles (by modification time).
/// Other files are left alone. Returns the number of files removed; a file that cannot be
/// removed is logged and counted as kept.
int pruneLogFiles(const QString &directory, int keepFiles, int maxAgeDays, const QDateTime &now);
