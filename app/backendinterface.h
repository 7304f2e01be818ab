#pragma once

#include <QLoggingCategory>
#include <QObject>

class QThread;
class TezRunner;

Q_DECLARE_LOGGING_CATEGORY(lcBackend)

/// Runs the library on a thread of its own, the backend thread, so that the user interface never
/// waits for it, and carries out the orderly shutdown: requestStop() stops the library, the
/// runner deletes the library tree in the backend thread, the thread ends, and only then
/// aboutToStop() tells the application it may quit. The main thread never blocks on it.
///
/// One per process, in the main thread, reached through instance().
class BackendInterface : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)

public:
    static BackendInterface *instance();

    /// Starts the backend thread; a second call does nothing.
    void startBackend();
    /// True once the backend thread was made; it stays true.
    [[nodiscard]] bool isRunning() const { return m_thread != nullptr; }
    /// True once the backend thread has ended and aboutToStop() was emitted.
    [[nodiscard]] bool hasStopped() const { return m_stopped; }
    /// The backend thread once startBackend() made it (null before), for objects that have to
    /// run there beside the library.
    [[nodiscard]] QThread *backendThread() const { return m_thread; }

Q_SIGNALS:
    void requestStop();
    void aboutToStop();
    void isRunningChanged();

private:
    BackendInterface() = default;

    QThread *m_thread = nullptr; // a child
    TezRunner *m_runner = nullptr; // deletes itself once the library has stopped
    bool m_stopped = false;
};
