#pragma once

#include <libtez/output/outputframe.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

class FrameJobPool;

/// Where a stream hands each of its frames: the fixture pool. Called in the stream's thread, one
/// frame at a time; the consumer may start jobs on jobs for the frame and does a share itself.
/// Once it has returned and jobs' jobs are done (FrameJobPool::waitForJobs()), every datagram of
/// the frame has been written.
class TEZ_EXPORT FrameConsumer
{
public:
    virtual ~FrameConsumer() = default;

    /// output: what the output controls make of the frame; a frame without a picture (a
    /// stream's own clock) is for what the fixtures show without one.
    virtual void consumeFrame(FrameJobPool &jobs, VideoFrame frame, OutputFrame output) = 0;
};
