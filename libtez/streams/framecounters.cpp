/*
 * Holds the counts in one static array of atomics, a slot for each input index, which the
 * functions reach through countersOf(). An index outside the array yields null there, so the
 * writers drop the count and the readers answer false or zero.
 */
#include "framecounters.h"

#include <array>
#include <atomic>

namespace {

struct InputCounters
{
    std::atomic<bool> present { false };
    std::atomic<qint64> received { 0 };
    std::atomic<qint64> sent { 0 };
};

std::array<InputCounters, FrameCounters::kMaximumInputs> s_inputs;

InputCounters *countersOf(int input)
{
    // The range is checked before the cast, as a negative index would turn into a huge unsigned
    // one. With eight inputs, 7 gives the last slot, while 8 and -1 give null.
    return input >= 0 && input < FrameCounters::kMaximumInputs ? &s_inputs[std::size_t(input)]
                                                                : nullptr;
}

} // namespace

void FrameCounters::addInput(int input)
{
    if (InputCounters *counters = countersOf(input))
        counters->present.store(true, std::memory_order_relaxed);
}

void FrameCounters::countReceived(int input)
{
    if (InputCounters *counters = countersOf(input))
        counters->received.fetch_add(1, std::memory_order_relaxed);
}

void FrameCounters::countSent(int input)
{
    if (InputCounters *counters = countersOf(input))
        counters->sent.fetch_add(1, std::memory_order_relaxed);
}

bool FrameCounters::hasInput(int input)
{
    const InputCounters *counters = countersOf(input);
    return counters && counters->present.load(std::memory_order_relaxed);
}

qint64 FrameCounters::received(int input)
{
    const InputCounters *counters = countersOf(input);
    // Relaxed order ties this to no other counter: received and sent read in succession may belong
    // to different moments.
    return counters ? counters->received.load(std::memory_order_relaxed) : 0;
}

qint64 FrameCounters::sent(int input)
{
    const InputCounters *counters = countersOf(input);
    return counters ? counters->sent.load(std::memory_order_relaxed) : 0;
}
