#pragma once

#include <QString>

#include <optional>

#include <libtez/messaging/messagedefinitions.h>

#include "showstate.h"

/// A change of the output controls asked for from outside: any subset of blackout, intensity,
/// freeze and test pattern, the two levels with fades of their own (seconds, 0 for a cut). The
/// values are checked where they are read (see the bounds below). A value type.
struct OutputChange
{
    static constexpr double kMaximumFadeSeconds = 600.0;

    std::optional<bool> blackout;
    double blackoutFadeSeconds = 0.0;
    std::optional<double> intensity; ///< 0 to 1
    double intensityFadeSeconds = 0.0;
    std::optional<bool> freeze;
    std::optional<QString> test; ///< a name of TestPatterns

    [[nodiscard]] bool isEmpty() const { return !blackout && !intensity && !freeze && !test; }
    /// Takes every control that later sets, with its fade, over this one's.
    void merge(const OutputChange &later);
    [[nodiscard]] Message<MessageCatalog::Command::Output> toCommand() const;
    /// The state once the library has taken the change. The levels are left as they are: they
    /// follow the library's fades.
    [[nodiscard]] ShowState::Output appliedTo(ShowState::Output state) const;

    friend bool operator==(const OutputChange &, const OutputChange &) = default;
};
