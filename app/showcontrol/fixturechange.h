#pragma once

#include <QString>

#include <optional>

#include <libtez/messaging/messagedefinitions.h>

#include "showstate.h"

/// A change of one fixture's overrides asked for from outside: its test pattern, its mute, and
/// a flash to identify it. A value type.
struct FixtureChange
{
    static constexpr double kDefaultIdentifySeconds = 5.0;
    static constexpr double kMaximumIdentifySeconds = 3600.0;

    quint64 fixtureId = 0;
    std::optional<QString> test; ///< a name of TestPatterns
    std::optional<bool> muted;
    /// Seconds to flash for, up to kMaximumIdentifySeconds; 0 stops a flash.
    std::optional<double> identifySeconds;

    [[nodiscard]] bool isEmpty() const { return !test && !muted && !identifySeconds; }
    /// Takes what later sets over this one's; both are of the same fixture.
    void merge(const FixtureChange &later);
    [[nodiscard]] Message<MessageCatalog::Command::FixtureOutput> toCommand() const;
    /// The fixture once the library has taken the change.
    [[nodiscard]] ShowState::Fixture appliedTo(ShowState::Fixture fixture) const;

    friend bool operator==(const FixtureChange &, const FixtureChange &) = default;
};
