#pragma once

#include <QByteArray>
#include <QSet>

#include "librarycounters.h"
#include "processfigures.h"
#include "showstate.h"

/// The controller's figures in the text exposition format of the monitoring systems a venue
/// runs (format version 0.0.4): its role and the master, frames per video input, the fixtures
/// known, online and offline, pixel datagrams, each online fixture's status round trip as a
/// histogram, the output controls and overrides, the receive queue's drops, and the process's
/// processor time and resident memory. Names carry the "vendrel_" prefix (the process figures
/// keep their usual "process_" names), counters end in "_total", times are in seconds and
/// sizes in bytes.
///
/// Free of state and thread-safe.
namespace MetricsText {

/// The media type of the text, for the Content-Type header.
inline constexpr auto kContentType = "text/plain; version=0.0.4; charset=utf-8";

/// layoutFixtures are the fixtures of the layout file: those the library does not know now
/// count as offline, also when they were not seen since the start.
[[nodiscard]] QByteArray render(const ShowState &state, const QSet<quint64> &layoutFixtures,
                                const LibraryCounters &counters, const ProcessFigures &process);

} // namespace MetricsText
