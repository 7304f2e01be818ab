#pragma once

#include <QObject>

class BackendInterface;

/// Ends the program only through the backend's orderly shutdown, whatever asked for the end
/// (the quit dialog, a termination signal, the end of the session, a root document that
/// failed to load): the backend is asked to stop, and once its thread has ended the event loop
/// is left with QCoreApplication::exit, which no window can refuse.
///
/// Lives in the main thread.
class ShutdownController : public QObject
{
    Q_OBJECT

public:
    explicit ShutdownController(BackendInterface *backend, QObject *parent = nullptr);

    /// Asks the backend to stop; the event loop ends with exitCode once it has. The first
    /// non-zero code asked for wins.
    void requestShutdown(int exitCode = 0);
    /// For after the event loop: stops the backend if it still runs and returns once its
    /// thread has ended, so that nothing it publishes into outlives its receivers.
    void waitForBackend();

private:
    void backendStopped();

    BackendInterface *m_backend;
    int m_exitCode = 0;
};
