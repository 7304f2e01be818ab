#include "fixturebatchjob.h"

#include <libtez/output/framebatch.h>
#include <libtez/output/framejobpool.h>

FixtureBatchJob::FixtureBatchJob(std::shared_ptr<FrameBatch> batch, FrameJobPool &jobs)
    : m_batch(std::move(batch)), m_jobs(jobs)
{
    setAutoDelete(true);
}

FixtureBatchJob::~FixtureBatchJob()
{
    // The fixtures and the frame's picture go as soon as the last holder lets go.
    m_batch.reset();
    m_jobs.jobFinished();
}

void FixtureBatchJob::run()
{
    m_batch->run();
}
