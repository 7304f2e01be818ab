/*
 * Walks the directory's log files from newest to oldest, keeps those that pass both the count and
 * the age limit, and deletes the others, so the sort order decides which survive.
 */
#include "logpruning.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcLogPruning, "app.logemitter")

int pruneLogFiles(const QString &directory, int keepFiles, int maxAgeDays, const QDateTime &now)
{
    const QFileInfoList files = QDir(directory).entryInfoList({ u"*.log"_s }, QDir::Files,
                                                              QDir::Time);
    const QDateTime oldestKept = now.addDays(-maxAgeDays);
    int kept = 0;
    int removed = 0;
    for (const QFileInfo &file : files) {
        // With keepFiles 2 and three files within the age limit, the two newest are kept and the
        // third is removed.
        if (kept < keepFiles && file.lastModified() >= oldestKept) {
            ++kept;
            continue;
        }
        if (QFile::remove(file.absoluteFilePath())) {
            ++removed;
        } else {
            qCWarning(lcLogPruning) << "cannot remove the old log file" << file.absoluteFilePath();
        }
    }
    if (removed > 0)
        qCInfo(lcLogPruning) << "removed" << removed << "old log files from" << directory;
    return removed;
}
