#pragma once

#include <functional>
#include <utility>

#include <libtez/output/frameconsumer.h>

/// A frame consumer that hands each frame and its output state to a function, in the stream's
/// thread, and starts no jobs.
class CallbackConsumer final : public FrameConsumer
{
public:
    using Callback = std::function<void(const VideoFrame &, const OutputFrame &)>;

    explicit CallbackConsumer(Callback callback) : m_callback(std::move(callback)) { }

    void consumeFrame(FrameJobPool &, VideoFrame frame, OutputFrame output) override
    {
        m_callback(frame, output);
    }

private:
    Callback m_callback;
};
