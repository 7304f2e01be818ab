/*
 * Leaves the event loop once the backend has stopped. During the loop, requestShutdown emits
 * requestStop and the backend's aboutToStop leads to the exit; after the loop, waitForBackend
 * processes events itself until the backend has stopped.
 */
#include "shutdowncontroller.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>

#include "backendinterface.h"

Q_STATIC_LOGGING_CATEGORY(lcShutdown, "app.shutdown")

ShutdownController::ShutdownController(BackendInterface *backend, QObject *parent)
    : QObject(parent), m_backend(backend)
{
    connect(m_backend, &BackendInterface::aboutToStop, this, &ShutdownController::backendStopped);
}

void ShutdownController::requestShutdown(int exitCode)
{
    // Zero counts as no code yet: requests with 0, 3 and then 5 leave 3.
    if (m_exitCode == 0)
        m_exitCode = exitCode;
    // With no running backend there is no stop to wait for, so the exit follows directly.
    if (m_backend->hasStopped() || !m_backend->isRunning()) {
        backendStopped();
        return;
    }
    Q_EMIT m_backend->requestStop();
}

void ShutdownController::waitForBackend()
{
    if (!m_backend->isRunning() || m_backend->hasStopped())
        return;
    qCInfo(lcShutdown) << "the event loop ended with the backend running; stopping it";
    Q_EMIT m_backend->requestStop();
    // Events, not a nested event loop: an exit() asked for earlier would end that at once.
    while (!m_backend->hasStopped())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void ShutdownController::backendStopped()
{
    qCInfo(lcShutdown) << "backend stopped; leaving with exit code" << m_exitCode;
    QCoreApplication::exit(m_exitCode);
}
