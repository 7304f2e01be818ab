#include "framejobpool.h"

#include <QMutexLocker>

FrameJobPool::FrameJobPool(QObject *parent) : QThreadPool(parent) { }

FrameJobPool::~FrameJobPool()
{
    waitForDone();
}

void FrameJobPool::jobStarted()
{
    const QMutexLocker locker(&m_mutex);
    ++m_pending;
}

void FrameJobPool::jobFinished()
{
    const QMutexLocker locker(&m_mutex);
    if (--m_pending == 0)
        m_idle.wakeAll();
}

void FrameJobPool::waitForJobs()
{
    QMutexLocker locker(&m_mutex);
    while (m_pending > 0)
        m_idle.wait(&m_mutex);
}
