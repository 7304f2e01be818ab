/*
 * Talks to the service manager through the environment it sets: notify() sends one datagram to its
 * socket, and watchdogInterval() reads how often it expects a ping. Without the variables,
 * notify() returns false and the interval is zero, so the program also runs outside a service
 * manager.
 */
#include "systemdnotifier.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool SystemdNotifier::notify(QByteArrayView state)
{
    const QByteArray path = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address {};
    // A path as long as sun_path is refused too, which leaves a zero byte from the initialisation
    // after the longest one accepted.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path)
        || (path.front() != '/' && path.front() != '@'))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    if (path.front() == '@')
        address.sun_path[0] = '\0'; // an abstract name
    // Counts just the bytes of the name: in an abstract name trailing zeros would be part of it
    // and address another socket.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(path.size()));

    int type = SOCK_DGRAM;
#ifdef SOCK_CLOEXEC
    type |= SOCK_CLOEXEC; // not inherited by a program started meanwhile
#endif
    const int socket = ::socket(AF_UNIX, type, 0);
    if (socket < 0)
        return false;
    const ssize_t sent = ::sendto(socket, state.data(), std::size_t(state.size()), 0,
                                  reinterpret_cast<const sockaddr *>(&address), length);
    ::close(socket);
    return sent == state.size();
}

std::chrono::microseconds SystemdNotifier::watchdogInterval()
{
    bool ok = false;
    const qint64 interval = qEnvironmentVariable("WATCHDOG_USEC").toLongLong(&ok);
    if (!ok || interval <= 0)
        return {};
    const QString pid = qEnvironmentVariable("WATCHDOG_PID");
    // The variables can be inherited from a parent process; a different process ID means the
    // watchdog is not meant for this one.
    if (!pid.isEmpty() && pid.toLongLong() != QCoreApplication::applicationPid())
        return {};
    // For 30000000 this is 30 seconds, and HeadlessService::run() pings every 15.
    return std::chrono::microseconds(interval);
}
