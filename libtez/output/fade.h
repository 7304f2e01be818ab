#pragma once

#include <chrono>

#include <libtez/tez_export.h>

/// A level that moves in a straight line from one value to another over a stretch of the
/// monotonic clock, evaluated at any time point: no timer moves it. Before its start it is at
/// its first value, from its end on at its target. A plain value; any thread.
class TEZ_EXPORT Fade
{
public:
    using Clock = std::chrono::steady_clock;

    /// Constant at value.
    explicit Fade(double value = 0.0) : m_from(value), m_to(value) { }
    /// From from at start to to at start + length; a length of 0 or less is a cut to to.
    Fade(double from, double to, Clock::time_point start, Clock::duration length);

    [[nodiscard]] double valueAt(Clock::time_point time) const;
    [[nodiscard]] double target() const { return m_to; }
    /// Whether the level still moves after time.
    [[nodiscard]] bool isRunningAt(Clock::time_point time) const
    {
        return m_from != m_to && time < m_end;
    }
    [[nodiscard]] Clock::time_point end() const { return m_end; }

    friend bool operator==(const Fade &, const Fade &) = default;

private:
    double m_from = 0.0;
    double m_to = 0.0;
    Clock::time_point m_start {};
    Clock::time_point m_end {};
};
