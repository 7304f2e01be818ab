#include "shutdownwatchdog.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

Q_STATIC_LOGGING_CATEGORY(lcShutdown, "app.shutdown")

namespace {

// What the pipe carries: an exit code (1 to 255) arms, a zero byte disarms.
constexpr unsigned char kDisarm = 0;

// Should logging itself hang (a lock held by the stuck thread), the process still ends:
// SIGALRM's default action ends it this long after the grace period.
constexpr int kLogBackstopMs = 300;

void exitNow(int exitCode)
{
    ::_exit(exitCode);
}

// Reads one byte, waiting at most timeoutMs (-1: without limit). -1 on time-out, -2 when the
// pipe was closed or failed.
int readByte(int fd, int timeoutMs)
{
    pollfd watched { fd, POLLIN, 0 };
    for (;;) {
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return -1;
        unsigned char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -2;
    }
}

} // namespace

ShutdownWatchdog::ShutdownWatchdog(int graceMs, ExitFunction exit)
    : m_graceMs(graceMs), m_exit(exit ? exit : &exitNow)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qCWarning(lcShutdown) << "cannot make the shutdown watchdog's pipe:"
                              << std::strerror(errno);
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    // A full pipe means it was armed already; the signal handler must never block.
    ::fcntl(m_writeEnd, F_SETFL, ::fcntl(m_writeEnd, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

ShutdownWatchdog::~ShutdownWatchdog()
{
    if (m_thread.joinable()) {
        disarm();
        m_thread.join();
    }
    if (m_writeEnd >= 0)
        ::close(m_writeEnd);
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

void ShutdownWatchdog::arm(int exitCode) const noexcept
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(exitCode > 0 && exitCode < 256 ? exitCode : 1);
    [[maybe_unused]] const ssize_t written = ::write(m_writeEnd, &byte, 1);
    errno = savedErrno;
}

void ShutdownWatchdog::disarm() const noexcept
{
    const unsigned char byte = kDisarm;
    // Blocking would be wrong only for a full pipe, and a full pipe holds a byte the thread
    // reads before this one: the non-blocking write then waits for it to drain.
    while (::write(m_writeEnd, &byte, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
        pollfd writable { m_writeEnd, POLLOUT, 0 };
        ::poll(&writable, 1, 10);
    }
}

void ShutdownWatchdog::run()
{
    const int first = readByte(m_readEnd, -1);
    if (first <= 0)
        return;
    const int exitCode = first;
    QElapsedTimer since;
    since.start();
    for (;;) {
        const qint64 left = m_graceMs - since.elapsed();
        const int next = left > 0 ? readByte(m_readEnd, int(left)) : -1;
        if (next == kDisarm || next == -2)
            return;
        if (next == -1)
            break;
        // Armed again: the first grace period runs on.
    }
    ::signal(SIGALRM, SIG_DFL);
    itimerval backstop {};
    backstop.it_value.tv_usec = kLogBackstopMs * 1000;
    ::setitimer(ITIMER_REAL, &backstop, nullptr);
    qCCritical(lcShutdown).nospace() << "the orderly shutdown did not finish within " << m_graceMs
                                     << " ms; ending the process with exit code " << exitCode;
    m_exit(exitCode);
    // A test's exit function returns: the backstop is not for it.
    backstop.it_value = {};
    ::setitimer(ITIMER_REAL, &backstop, nullptr);
}
