/*
 * Asks the system for the processor time and the resident memory of this process, each with a call
 * of its own, so that a failure of one leaves the other figure intact.
 */
#include "processfigures.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <unistd.h>

#ifdef Q_OS_MACOS
#include <mach/mach.h>
#endif

namespace {

std::optional<double> readCpuSeconds()
{
    rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return std::nullopt;
    const auto seconds = [](const timeval &time) {
        // 2 seconds and 500000 microseconds give 2.5.
        return double(time.tv_sec) + double(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<qint64> readResidentBytes()
{
#ifdef Q_OS_MACOS
    mach_task_basic_info info {};
    mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
    if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, task_info_t(&info), &count)
        != KERN_SUCCESS)
        return std::nullopt;
    return qint64(info.resident_size);
#else
    // The second field of statm: resident pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    bool ok = false;
    // Without a second field ok stays false, so the figure is reported as missing and not as 0
    // bytes.
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    // For example, 2560 pages of 4096 bytes are 10485760 bytes.
    return pages * qint64(pageSize);
#endif
}

} // namespace

ProcessFigures ProcessFigures::now()
{
    return { readCpuSeconds(), readResidentBytes() };
}
