#pragma once

#include <QtGlobal>

#include <libtez/tez_export.h>

/// How many frames each video input has handed to its stream, and how many of them the stream
/// sent on to the fixtures (while this controller is master), since the process started: for
/// monitoring, which reads them from any thread at any time. Process-wide; counting is one
/// relaxed atomic increment, so it costs the frame path nothing measurable.
class TEZ_EXPORT FrameCounters
{
public:
    /// Inputs with an index from 0 to below this are counted; others are not.
    static constexpr int kMaximumInputs = 8;

    FrameCounters() = delete;

    /// Marks the input as present, so that it is listed with zero counts before its first frame.
    static void addInput(int input);
    static void countReceived(int input);
    static void countSent(int input);

    /// Whether addInput() was called for the index.
    [[nodiscard]] static bool hasInput(int input);
    [[nodiscard]] static qint64 received(int input);
    [[nodiscard]] static qint64 sent(int input);
};
