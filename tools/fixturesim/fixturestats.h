#pragma once

#include <QtTypes>

/// Counters of one simulated fixture since the start; the summaries take differences.
struct FixtureStats
{
    quint64 packets = 0; ///< well-formed data packets, status requests included
    quint64 bytes = 0; ///< bytes of every datagram received, malformed ones included
    quint64 frames = 0; ///< data packets with pixels
    quint64 statusRequests = 0;
    quint64 statusSent = 0;
    quint64 presenceSent = 0;
    quint64 malformed = 0;
    quint64 mismatches = 0; ///< checked frames matching no expected pattern
    quint64 wrongPixels = 0;
    quint64 framesA = 0; ///< checked frames showing pattern a
    quint64 framesB = 0;
    quint64 sendErrors = 0;
    quint16 lastEchoedSequence = 0; ///< sequence field of the last data packet
    quint64 lastSender = 0; ///< sender id of the last pixel data
};
