#include "fixturebatchjob.h"

#include <libtez/output/framebatch.h>
#include <libtez/output/framejobpool.h>

FixtureBatchJob::FixtureBatchJob(std::shared_ptr<FrameBatch> batch, FrameJobPool *tracker)
    : m_batch(std::move(batch)), m_tracker(tracker)
{
    setAutoDelete(true);
}

FixtureBatchJob::~FixtureBatchJob()
{
    // The fixtures and the frame's picture go as soon as the last holder lets go.
    m_batch.reset();
    if (m_tracker)
        m_tracker->jobFinished();
}

void FixtureBatchJob::run()
{
    m_batch->run();
}
