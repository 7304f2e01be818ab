#pragma once

#include <QtGlobal>

#include <optional>

/// What the system says of this process now, for monitoring: the processor time it has used
/// (user and system, in seconds) and its resident memory (in bytes). Either is missing where the
/// system does not tell it. Any thread.
struct ProcessFigures
{
    std::optional<double> cpuSeconds;
    std::optional<qint64> residentBytes;

    [[nodiscard]] static ProcessFigures now();
};
