#include "fade.h"

Fade::Fade(double from, double to, Clock::time_point start, Clock::duration length)
    : m_from(to), m_to(to)
{
    // A cut, or a fade to where it already is, is a constant: equal to any other such.
    if (length <= Clock::duration::zero() || from == to)
        return;
    m_from = from;
    m_start = start;
    m_end = start + length;
}

double Fade::valueAt(Clock::time_point time) const
{
    if (m_from == m_to || time >= m_end)
        return m_to;
    if (time <= m_start)
        return m_from;
    const double progress = std::chrono::duration<double>(time - m_start)
            / std::chrono::duration<double>(m_end - m_start);
    return m_from + (m_to - m_from) * progress;
}
