#pragma once

#include <QString>

#include <memory>

#include <libtez/tez_export.h>

class QLockFile;

/// Keeps a second controller on the same host off the protocol's ports: the transport holds a
/// lock of a well-known name while it binds them, and a second transport finds it taken. The
/// ports themselves cannot tell, since they are bound with address sharing (so that a rebind
/// never fails because of the controller's own previous sockets).
///
/// On Linux the lock is an abstract Unix socket address: the kernel keeps abstract names per
/// network namespace, so one controller per namespace may run, and frees the name when the last
/// descriptor closes, also when the holder is killed; the descriptor is closed on exec. Elsewhere
/// (no network namespaces there) it is a lock file in the temporary folder, taken with QLockFile,
/// which finds a file left by a dead holder stale by its process id.
///
/// Not thread-safe; used by one thread at a time.
class TEZ_EXPORT ControllerLock
{
public:
    enum class Result {
        Taken, ///< held by this object (now or before)
        HeldElsewhere, ///< another holder, in this or another process, has it
        Failed, ///< the system refused to make the lock; see errorString()
    };

    /// name: the lock's name, the same for every controller that must not run beside another.
    explicit ControllerLock(const QString &name);
    ~ControllerLock();
    ControllerLock(const ControllerLock &) = delete;
    ControllerLock &operator=(const ControllerLock &) = delete;

    /// Takes the lock if it is free; never waits.
    [[nodiscard]] Result tryLock();
    [[nodiscard]] bool isHeld() const;
    /// Gives the lock up; a free lock stays free.
    void unlock();
    /// Why the last tryLock() failed.
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    QString m_name;
    QString m_error;
#ifdef Q_OS_LINUX
    int m_socket = -1;
#else
    std::unique_ptr<QLockFile> m_file;
#endif
};
