/*
 * Carries signals from the C handler to the event loop through file-level variables, since the
 * handler receives no object. The constructor readies the descriptors and the watchdog pointer
 * before installing the handlers, and the destructor restores the old handlers before it closes
 * anything.
 */
#include "terminationsignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_STATIC_LOGGING_CATEGORY(lcTermination, "app.termination")

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr int kSignalCount = int(std::size(kSignals));

// Written by the constructor before the handlers are installed and reset after they are gone.
int s_writeEnd = -1;
int s_readEnd = -1;
const ShutdownWatchdog *s_watchdog = nullptr;
struct sigaction s_previous[kSignalCount];

void handleSignal(int signalNumber)
{
    // The handler may interrupt code that has yet to read errno after a failed call, and write()
    // can overwrite it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Non-blocking: when the pair is full, shutdown was requested already.
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    // SIGTERM, number 15, gives exit code 143.
    if (s_watchdog)
        s_watchdog->arm(128 + signalNumber);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // A second object stops here with m_notifier null, so its destructor leaves the first one's
    // descriptors and handlers alone.
    if (s_writeEnd >= 0) {
        qCWarning(lcTermination) << "termination signals are already handled in this process";
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        qCWarning(lcTermination) << "cannot make the signal socket pair:" << std::strerror(errno);
        return;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    s_writeEnd = ends[0];
    s_readEnd = ends[1];
    if (m_watchdog.isValid())
        s_watchdog = &m_watchdog;

    struct sigaction action = {};
    action.sa_handler = &handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // Only successes are recorded, as s_previous holds a disposition to restore only for
        // those.
        if (::sigaction(kSignals[i], &action, &s_previous[i]) == 0)
            m_installed.append(i);
        else
            qCWarning(lcTermination) << "cannot handle signal" << kSignals[i] << std::strerror(errno);
    }
    // A signal that came since the handlers were installed is not lost: its byte waits in the
    // socket until the notifier sees it.
    m_notifier = new QSocketNotifier(s_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (const int i : std::as_const(m_installed))
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    // Goes before the close, so that it does not watch a closed descriptor.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(s_writeEnd);
    ::close(s_readEnd);
    s_writeEnd = -1;
    s_readEnd = -1;
    s_watchdog = nullptr;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    // Drains the socket, whose non-blocking read fails once it is empty; two quick signals emit
    // twice.
    while (::read(s_readEnd, &byte, 1) == 1) {
        qCInfo(lcTermination) << "signal" << int(byte) << "received: shutting down";
        Q_EMIT terminationRequested(int(byte));
    }
}
