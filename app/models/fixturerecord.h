#pragma once

#include <QList>
#include <QMetaType>

#include <optional>

#include <libtez/messaging/fixturesettings.h>

#include "layoutentry.h"

/// What the fixture list and the layout hold of one fixture, taken before and after a layout
/// action so that the action can be undone and redone. A plain value.
struct FixtureRecord
{
    quint64 id = 0;
    bool listed = false; ///< the fixture is a row of the list
    std::optional<LayoutEntry> entry; ///< its entry in the layout file
    FixtureSettings placement; ///< the placement this application asks for

    friend bool operator==(const FixtureRecord &, const FixtureRecord &) = default;
};

/// One fixture's state before and after an action.
struct FixtureChange
{
    FixtureRecord before;
    FixtureRecord after;
};

using FixtureChanges = QList<FixtureChange>;

Q_DECLARE_METATYPE(FixtureChanges)
