#pragma once

#include <QList>
#include <QtGlobal>

/// The library's process-wide counters, read at one moment for monitoring: frames per video
/// input, pixel datagrams, and the receive queue's drops. Each counts from the start of the
/// process. Any thread.
struct LibraryCounters
{
    struct Input
    {
        int index = 0;
        qint64 framesReceived = 0; ///< handed by the input to its stream
        qint64 framesSent = 0; ///< whose pixel data went to the fixtures

        friend bool operator==(const Input &, const Input &) = default;
    };

    QList<Input> inputs; ///< the inputs made so far, by index
    qint64 datagramsWritten = 0; ///< pixel datagrams the system took
    qint64 datagramsDropped = 0; ///< pixel datagrams dropped for a full send buffer
    qint64 datagramsFailed = 0; ///< pixel datagrams the system refused otherwise
    qint64 receiveDroppedPeer = 0; ///< received peer packets dropped for a full queue
    qint64 receiveDroppedFixture = 0; ///< received fixture packets dropped likewise

    [[nodiscard]] static LibraryCounters now();
};
