/*
 * Counts unfinished jobs under m_mutex, so that a stream can wait for its frame while the pool's
 * threads stay alive.
 */
#include "framejobpool.h"

#include <QMutexLocker>

#include <libtez/output/fixturebatchjob.h>

FrameJobPool::FrameJobPool(QObject *parent) : QThreadPool(parent) { }

FrameJobPool::~FrameJobPool()
{
    waitForDone();
}

void FrameJobPool::startJob(std::shared_ptr<FrameBatch> batch)
{
    {
        // Counted before start(): a job finishing first would otherwise take the count below zero.
        const QMutexLocker locker(&m_mutex);
        ++m_pending;
    }
    // Deleted by the thread pool once run.
    start(new FixtureBatchJob(std::move(batch), *this), 0);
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
