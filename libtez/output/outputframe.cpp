/*
 * Fixes the output controls for one frame: the constructor evaluates the fades at the frame's time
 * and builds two scale tables from them. For each fixture, plan() chooses the content from these
 * values and compose() then makes the bytes. Neither changes the object, so jobs can share it. A
 * null m_state marks the neutral frame, for which plan() returns the plain picture.
 */
#include "outputframe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Below this a scaled 255 rounds to 0: everything is dark.
constexpr double kDarkFactor = 0.5 / 255.0;

} // namespace

OutputFrame::OutputFrame(std::shared_ptr<const OutputState> state, Clock::time_point time,
                         TestPattern::Kind lossPattern)
    : m_time(time)
{
    // Shared by all calls, so a null state needs no new allocation per frame.
    static const auto plain = std::make_shared<const OutputState>();
    if (!state)
        state = plain;
    const TestPattern::Kind test =
            state->test != TestPattern::Kind::Off ? state->test : lossPattern;
    // Returning before m_state is set is what makes the frame neutral; the tables stay unfilled,
    // as no plan will use them.
    if (test == TestPattern::Kind::Off && state->isNeutralAt(time))
        return;
    m_state = std::move(state);
    m_test = test;
    m_blackout = std::clamp(m_state->blackoutLevel.valueAt(time), 0.0, 1.0);
    m_intensity = std::clamp(m_state->intensityLevel.valueAt(time), 0.0, 1.0);
    m_identifyFactor = 1.0 - m_blackout;
    m_contentFactor = m_intensity * m_identifyFactor;
    makeTable(m_contentTable, m_contentFactor);
    makeTable(m_identifyTable, m_identifyFactor);
}

void OutputFrame::makeTable(ScaleTable &table, double factor)
{
    // Rounds to the nearest value: at factor 0.5, level 255 gives floor(128.0) = 128 and level 100
    // gives 50.
    for (std::size_t level = 0; level < table.size(); ++level)
        table[level] = uchar(std::min(255.0, std::floor(double(level) * factor + 0.5)));
}

bool OutputFrame::showsWithoutPicture() const
{
    if (!m_state)
        return false;
    // Tests the blackout's target, not its level, so a blackout still fading down counts already.
    if (m_state->blackout || m_test != TestPattern::Kind::Off)
        return true;
    return std::any_of(m_state->fixtures.begin(), m_state->fixtures.end(),
                       [this](const OutputState::FixtureEntry &entry) {
                           return !entry.isEmptyAt(m_time);
                       });
}

OutputFrame::Plan OutputFrame::plan(quint64 fixtureId, bool hasPicture) const
{
    if (!m_state)
        return {};
    if (m_blackout >= 1.0)
        return { Content::Zeros };
    const OutputState::FixtureEntry *entry = m_state->find(fixtureId);
    if (entry && entry->muted)
        return { Content::Zeros };
    if (entry && entry->identifiesAt(m_time)) {
        // Whole phases since the start: 300 ms gives 1, which is dark, and 600 ms gives 2, which
        // is white.
        const auto phase = (m_time - entry->identifyStart) / kIdentifyPhase;
        if (phase % 2 != 0 || m_identifyFactor < kDarkFactor)
            return { Content::Zeros };
        return { Content::White, TestPattern::Kind::Off, true, m_identifyFactor < 1.0 };
    }
    const TestPattern::Kind pattern =
            entry && entry->test != TestPattern::Kind::Off ? entry->test : m_test;
    // Without a picture, zeros are sent if blackout is set; otherwise nothing is.
    if (pattern == TestPattern::Kind::Off && !hasPicture)
        return { m_state->blackout ? Content::Zeros : Content::Skip };
    if (m_contentFactor < kDarkFactor || pattern == TestPattern::Kind::Black)
        return { Content::Zeros };
    const bool scaled = m_contentFactor < 1.0;
    if (pattern != TestPattern::Kind::Off)
        return { Content::Pattern, pattern, false, scaled };
    return { Content::Picture, TestPattern::Kind::Off, false, scaled };
}

void OutputFrame::compose(const Plan &plan, uchar *rgb, int width, int height, int number) const
{
    if (width <= 0 || height <= 0)
        return;
    // The cast comes first, so the product is computed in qsizetype rather than int.
    const qsizetype bytes = qsizetype(width) * height * 3;
    // Cases that return are finished; Picture and Pattern go on to the scaling below. White is one
    // value throughout, so a single table lookup does for it.
    switch (plan.content) {
    case Content::Skip:
        return;
    case Content::Picture:
        break;
    case Content::Zeros:
        std::memset(rgb, 0, bytes);
        return;
    case Content::White:
        std::memset(rgb, plan.scaled ? m_identifyTable[255] : 0xFF, bytes);
        return;
    case Content::Pattern:
        TestPattern::paint(plan.pattern, width, height, number, rgb);
        break;
    }
    if (!plan.scaled)
        return;
    const ScaleTable &table = plan.identify ? m_identifyTable : m_contentTable;
    for (qsizetype i = 0; i < bytes; ++i)
        rgb[i] = table[rgb[i]];
}
