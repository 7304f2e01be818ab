/*
 * Takes, reports and gives up an exclusive name through one of two implementations chosen at
 * compile time: a bound Unix datagram socket on Linux, a QLockFile elsewhere. In both, the stored
 * handle is the whole state. It is set only after success, so a failed attempt leaves an object
 * that can simply try again.
 */
#include "controllerlock.h"

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#else
#include <QDir>
#include <QLockFile>
#endif

using namespace Qt::StringLiterals;

ControllerLock::ControllerLock(const QString &name) : m_name(name) { }

ControllerLock::~ControllerLock()
{
    unlock();
}

#ifdef Q_OS_LINUX

ControllerLock::Result ControllerLock::tryLock()
{
    // A second bind of the same name would report this object's own lock as held elsewhere.
    if (m_socket >= 0)
        return Result::Taken;
    // The limit counts UTF-8 bytes, not characters: Linux has 108 bytes in sun_path, so 107 remain
    // after the leading zero.
    const QByteArray name = m_name.toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: a leading zero byte, then the name, not terminated.
    if (name.isEmpty() || size_t(name.size()) + 1 > sizeof(address.sun_path)) {
        m_error = u"lock name too long or empty"_s;
        return Result::Failed;
    }
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    // The length is what ends the name; sizeof(address) would make the trailing zeros part of it.
    // A 4-byte name gives 2 + 1 + 4 = 7.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));

    // Made in the calling thread's network namespace, which scopes the name.
    const int socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        m_error = qt_error_string(errno);
        return Result::Failed;
    }
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&address), length) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(socket);
        if (error == EADDRINUSE)
            return Result::HeldElsewhere;
        m_error = qt_error_string(error);
        return Result::Failed;
    }
    m_socket = socket;
    return Result::Taken;
}

bool ControllerLock::isHeld() const
{
    return m_socket >= 0;
}

void ControllerLock::unlock()
{
    if (m_socket < 0)
        return;
    ::close(m_socket);
    m_socket = -1;
}

#else

ControllerLock::Result ControllerLock::tryLock()
{
    if (m_file)
        return Result::Taken;
    // Kept local until the lock is taken, so that m_file being set means the lock is held.
    auto file = std::make_unique<QLockFile>(QDir::temp().filePath(m_name + u".lock"_s));
    // Stale only when its holder is gone, however long a live one holds it.
    file->setStaleLockTime(0);
    if (file->tryLock(0)) {
        m_file = std::move(file);
        return Result::Taken;
    }
    switch (file->error()) {
    case QLockFile::LockFailedError:
        return Result::HeldElsewhere;
    case QLockFile::PermissionError:
        m_error = u"no permission to write the lock file in %1"_s.arg(QDir::tempPath());
        return Result::Failed;
    // Neither value says what went wrong, so both end in the general message below.
    case QLockFile::NoError:
    case QLockFile::UnknownError:
        break;
    }
    m_error = u"cannot make the lock file in %1"_s.arg(QDir::tempPath());
    return Result::Failed;
}

bool ControllerLock::isHeld() const
{
    return m_file != nullptr;
}

void ControllerLock::unlock()
{
    // Destroying a QLockFile releases its lock; with no file held this does nothing.
    m_file.reset();
}

#endif
