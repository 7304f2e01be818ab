#pragma once

#include <libtez/video/videoinput.h>

namespace TestSupport {

/// A video input whose thread only runs its event loop, choosing no source and capturing
/// nothing: the test hands its stream the frames.
class IdleInput : public VideoInput
{
public:
    IdleInput() : VideoInput(0) { }

protected:
    void run() override { exec(); }
};

} // namespace TestSupport
