#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <libtez/tez_export.h>

#include <memory>

class FrameBatch;

/// The thread pool of one stream's per-fixture jobs, able to wait for the jobs of one frame.
/// QThreadPool::waitForDone() also ends the pool's threads, which would cost every frame the
/// start of new ones; waitForJobs() only waits for the jobs started with startJob().
///
/// Any thread may start jobs; waitForJobs() is for the stream's thread.
class TEZ_EXPORT FrameJobPool : public QThreadPool
{
    Q_OBJECT

public:
    explicit FrameJobPool(QObject *parent = nullptr);
    ~FrameJobPool() override;

    /// Starts a FixtureBatchJob on batch, counted until it has let go of the batch.
    void startJob(std::shared_ptr<FrameBatch> batch);
    /// Returns once every job started has finished.
    void waitForJobs();

private:
    friend class FixtureBatchJob;
    void jobFinished();

    QMutex m_mutex;
    QWaitCondition m_idle;
    int m_pending = 0;
};
