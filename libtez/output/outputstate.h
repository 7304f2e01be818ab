#pragma once

#include <QtGlobal>

#include <chrono>
#include <vector>

#include <libtez/output/fade.h>
#include <libtez/output/testpattern.h>
#include <libtez/tez_export.h>

/// The output controls of the whole instance at one moment, for every stream: blackout,
/// intensity, freeze, the global test pattern and the overrides of single fixtures. Levels are
/// fades over the monotonic clock, so one state serves every frame until the next command.
///
/// A plain value. The output control builds a new one for every change and shares it as an
/// immutable snapshot; the frame path only reads it.
class TEZ_EXPORT OutputState
{
public:
    using Clock = Fade::Clock;

    /// What one fixture shows on its own. An entry with nothing left in it is dropped.
    struct FixtureEntry
    {
        quint64 fixtureId = 0;
        TestPattern::Kind test = TestPattern::Kind::Off;
        bool muted = false;
        /// Identify runs from start until end; not at all when end is not after start.
        Clock::time_point identifyStart {};
        Clock::time_point identifyEnd {};

        [[nodiscard]] bool identifiesAt(Clock::time_point time) const
        {
            return time < identifyEnd && identifyStart < identifyEnd;
        }
        [[nodiscard]] bool isEmptyAt(Clock::time_point time) const
        {
            return test == TestPattern::Kind::Off && !muted && !identifiesAt(time);
        }
        friend bool operator==(const FixtureEntry &, const FixtureEntry &) = default;
    };

    bool blackout = false; ///< asked for; the darkness follows blackoutLevel
    double blackoutFadeSeconds = 0.0;
    Fade blackoutLevel; ///< 0 nothing dark, 1 everything dark
    double intensity = 1.0; ///< asked for; the level follows intensityLevel
    double intensityFadeSeconds = 0.0;
    Fade intensityLevel { 1.0 };
    bool freeze = false;
    TestPattern::Kind test = TestPattern::Kind::Off;
    /// Sorted by id, one entry per id.
    std::vector<FixtureEntry> fixtures;

    /// The entry of a fixture, or null. Binary search: no lock, nothing allocated.
    [[nodiscard]] const FixtureEntry *find(quint64 fixtureId) const;
    /// The entry of a fixture, made (in its place) when there is none.
    FixtureEntry &entry(quint64 fixtureId);
    /// Drops the entries with nothing left in them at time.
    void prune(Clock::time_point time);

    /// Whether at time and from then on no datagram differs from the plain video's: the
    /// frame path then takes its plain course.
    [[nodiscard]] bool isNeutralAt(Clock::time_point time) const;
    /// Whether a level still moves, or an identify still runs, after time.
    [[nodiscard]] bool isChangingAt(Clock::time_point time) const;

    friend bool operator==(const OutputState &, const OutputState &) = default;
};
