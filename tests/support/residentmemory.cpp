/*
 * Finds the VmRSS line in the process's /proc status file and turns its kB figure into MiB:
 * "VmRSS: 2048 kB" gives 2.0.
 */
#include "residentmemory.h"

#include <QFile>
#include <QString>

using namespace Qt::StringLiterals;

namespace TestSupport {

double residentMiB(qint64 pid)
{
    QFile status(pid == 0 ? u"/proc/self/status"_s : u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace TestSupport
