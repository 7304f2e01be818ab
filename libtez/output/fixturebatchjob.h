#pragma once

#include <QRunnable>

#include <memory>

class FrameBatch;
class FrameJobPool;

/// One pool thread's share of one video frame: a thread-pool job that converts and sends
/// fixtures of the frame's batch until none is left. Deleted by the thread pool after run().
/// When it runs on a FrameJobPool, it counts itself out of the frame's jobs once it has let go of
/// the batch (and with it, if it was the last, of the fixtures and the frame).
class FixtureBatchJob : public QRunnable
{
public:
    /// tracker, if any, counted this job in.
    FixtureBatchJob(std::shared_ptr<FrameBatch> batch, FrameJobPool *tracker = nullptr);
    ~FixtureBatchJob() override;

    void run() override;

private:
    std::shared_ptr<FrameBatch> m_batch;
    FrameJobPool *m_tracker;
};
