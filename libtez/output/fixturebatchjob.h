#pragma once

#include <QRunnable>

#include <memory>

class FrameBatch;
class FrameJobPool;

/// One pool thread's share of one video frame: a thread-pool job that converts and sends
/// fixtures of the frame's batch until none is left. Made by FrameJobPool::startJob() and deleted
/// by the pool after run(); it counts itself out of the frame's jobs once it has let go of the
/// batch (and with it, if it was the last, of the fixtures and the frame).
class FixtureBatchJob : public QRunnable
{
public:
    FixtureBatchJob(std::shared_ptr<FrameBatch> batch, FrameJobPool &jobs);
    ~FixtureBatchJob() override;

    void run() override;

private:
    std::shared_ptr<FrameBatch> m_batch;
    FrameJobPool &m_jobs;
};
