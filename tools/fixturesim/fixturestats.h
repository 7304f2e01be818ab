#pragma once

#include <QtTypes>

#include <array>
#include <utility>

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

/// The counters of FixtureStats with their names in the summaries, in output order.
inline constexpr std::array<std::pair<const char *, quint64 FixtureStats::*>, 12> kFixtureCounters {
    {{"packets", &FixtureStats::packets}, {"frames", &FixtureStats::frames},
        {"bytes", &FixtureStats::bytes}, {"mismatches", &FixtureStats::mismatches},
        {"wrong_pixels", &FixtureStats::wrongPixels}, {"frames_a", &FixtureStats::framesA},
        {"frames_b", &FixtureStats::framesB}, {"status_requests", &FixtureStats::statusRequests},
        {"status_sent", &FixtureStats::statusSent}, {"presence_sent", &FixtureStats::presenceSent},
        {"malformed", &FixtureStats::malformed}, {"send_errors", &FixtureStats::sendErrors}}};
