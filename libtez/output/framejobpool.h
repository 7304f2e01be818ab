#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <libtez/tez_export.h>

/// The thread pool of one stream's per-fixture jobs, able to wait for the jobs of one frame.
/// QThreadPool::waitForDone() also ends the pool's threads, which would cost every frame the
/// start of new ones; waitForJobs() only waits for the jobs counted in with jobStarted().
///
/// Any thread may start and finish jobs; waitForJobs() is for the stream's thread.
class TEZ_EXPORT FrameJobPool : public QThreadPool
{
    Q_OBJECT

public:
    explicit FrameJobPool(QObject *parent = nullptr);
    ~FrameJobPool() override;

    void jobStarted();
    void jobFinished();
    /// Returns once every job counted in has finished.
    void waitForJobs();

private:
    QMutex m_mutex;
    QWaitCondition m_idle;
    int m_pending = 0;
};
