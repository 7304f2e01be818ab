#include "stderrlog.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>

#include <sys/stat.h>

namespace {

// JOURNAL_STREAM is "<device>:<inode>" of the stream systemd connected; standard error is that
// stream only when both match (a child may have inherited the variable with another stderr).
bool stderrIsJournal()
{
    const QList<QByteArray> parts = qgetenv("JOURNAL_STREAM").split(':');
    if (parts.size() != 2)
        return false;
    struct stat status {};
    if (fstat(fileno(stderr), &status) != 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts.at(0).toULongLong(&deviceOk);
    const qulonglong inode = parts.at(1).toULongLong(&inodeOk);
    return deviceOk && inodeOk && device == qulonglong(status.st_dev)
            && inode == qulonglong(status.st_ino);
}

const char *priorityPrefix(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "<7>";
    case QtInfoMsg:
        return "<6>";
    case QtWarningMsg:
        return "<4>";
    case QtCriticalMsg:
        return "<3>";
    case QtFatalMsg:
        return "<2>";
    }
    return "<6>";
}

bool s_journal = false;

} // namespace

void StderrLog::install()
{
    s_journal = stderrIsJournal();
    qInstallMessageHandler(&StderrLog::handler);
}

void StderrLog::handler(QtMsgType type, const QMessageLogContext &context,
                        const QString &message)
{
    QByteArray line = qFormatLogMessage(type, context, message).toUtf8();
    if (s_journal) {
        // The journal splits at line feeds; each part keeps the priority.
        line.replace('\n', QByteArray("\n") + priorityPrefix(type));
        line.prepend(priorityPrefix(type));
    }
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}
