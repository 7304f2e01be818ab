/*
 * Takes the library's thread from start to end through a chain of signals, with no call that
 * waits. requestStop() reaches the runner, whose aboutToStop leads to its deletion, which quits
 * the thread, whose end is announced here.
 */
#include "backendinterface.h"

#include <QThread>

#include "settings.h"
#include "tezrunner.h"

Q_LOGGING_CATEGORY(lcBackend, "app.backend")

BackendInterface *BackendInterface::instance()
{
    static BackendInterface backend;
    return &backend;
}

void BackendInterface::startBackend()
{
    qCDebug(lcBackend) << "Start backend";
    // m_thread is never cleared, so a backend that has stopped is not started again.
    if (m_thread)
        return;

    m_thread = new QThread(this);
    // Read here, in the thread of the settings, before the backend runs.
    const Settings *settings = Settings::instance();
    // Made without a parent, since moveToThread() refuses an object that has one.
    m_runner = new TezRunner({ settings->getMaximumFixtureCount(),
                               settings->getMaximumFixtureCreationsPerSecond() });
    // The runner deletes itself, see aboutToStop below.
    connect(m_thread, &QThread::started, m_runner, &TezRunner::run);
    connect(this, &BackendInterface::requestStop, m_runner, &TezRunner::requestStop);
    connect(m_runner, &TezRunner::aboutToStop, m_runner, &QObject::deleteLater);
    connect(m_runner, &QObject::destroyed, m_thread, &QThread::quit);
    connect(m_thread, &QThread::finished, this, [this] {
        // Set before the signal, so that slots of aboutToStop() already see hasStopped() as true.
        m_stopped = true;
        Q_EMIT aboutToStop();
    });
    m_runner->moveToThread(m_thread);
    m_thread->setObjectName(QString::asprintf("BackendThread (%p)", static_cast<void *>(m_thread)));
    m_thread->start(QThread::InheritPriority);
    Q_EMIT isRunningChanged();
}
