/*
 * Copies the library's static counters into one value. They are read one after another, so figures
 * may differ slightly in moment.
 */
#include "librarycounters.h"

#include <libtez/network/datagramsender.h>
#include <libtez/network/receivequeue.h>
#include <libtez/streams/framecounters.h>

LibraryCounters LibraryCounters::now()
{
    LibraryCounters counters;
    for (int index = 0; index < FrameCounters::kMaximumInputs; ++index) {
        // Unused indexes are skipped, so an entry's position in the list can differ from its
        // index.
        if (FrameCounters::hasInput(index))
            counters.inputs.append(
                    { index, FrameCounters::received(index), FrameCounters::sent(index) });
    }
    counters.datagramsWritten = DatagramSender::sentCount();
    counters.datagramsDropped = DatagramSender::droppedCount();
    counters.datagramsFailed = DatagramSender::failedCount();
    counters.receiveDroppedPeer = ReceiveQueue::droppedCount(ReceiveQueue::Lane::Peer);
    counters.receiveDroppedFixture = ReceiveQueue::droppedCount(ReceiveQueue::Lane::Fixture);
    return counters;
}
