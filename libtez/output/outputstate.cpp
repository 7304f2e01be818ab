/*
 * Keeps the fixture overrides sorted by id, which the binary search behind find() and entry()
 * relies on, and answers whether the state has any effect or is still changing at a given time.
 */
#include "outputstate.h"

#include <algorithm>

namespace {

auto lowerBound(auto &fixtures, quint64 fixtureId)
{
    return std::lower_bound(fixtures.begin(), fixtures.end(), fixtureId,
                            [](const OutputState::FixtureEntry &entry, quint64 id) {
                                return entry.fixtureId < id;
                            });
}

} // namespace

const OutputState::FixtureEntry *OutputState::find(quint64 fixtureId) const
{
    const auto it = lowerBound(fixtures, fixtureId);
    return it != fixtures.end() && it->fixtureId == fixtureId ? &*it : nullptr;
}

OutputState::FixtureEntry &OutputState::entry(quint64 fixtureId)
{
    auto it = lowerBound(fixtures, fixtureId);
    if (it == fixtures.end() || it->fixtureId != fixtureId) {
        FixtureEntry added;
        added.fixtureId = fixtureId;
        // Inserting at the lower bound keeps the list sorted and each id unique.
        it = fixtures.insert(it, added);
    }
    return *it;
}

void OutputState::prune(Clock::time_point time)
{
    // erase_if keeps the order of the remaining entries, so the list stays searchable.
    std::erase_if(fixtures, [time](const FixtureEntry &entry) { return entry.isEmptyAt(time); });
}

bool OutputState::isNeutralAt(Clock::time_point time) const
{
    // A running fade is not neutral even where its value is: a blackout just starting from 0.0
    // still counts.
    return blackoutLevel.valueAt(time) == 0.0 && !blackoutLevel.isRunningAt(time)
            && intensityLevel.valueAt(time) == 1.0 && !intensityLevel.isRunningAt(time) && !freeze
            && test == TestPattern::Kind::Off
            && std::all_of(fixtures.begin(), fixtures.end(),
                           [time](const FixtureEntry &entry) { return entry.isEmptyAt(time); });
}

// Mutes and test patterns do not count, as they hold until they are changed.
bool OutputState::isChangingAt(Clock::time_point time) const
{
    return blackoutLevel.isRunningAt(time) || intensityLevel.isRunningAt(time)
            || std::any_of(fixtures.begin(), fixtures.end(),
                           [time](const FixtureEntry &entry) { return entry.identifiesAt(time); });
}
