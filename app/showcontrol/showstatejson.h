#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "showstate.h"

/// The show state as the HTTP interface and the event stream write it. Ids are texts: fixture
/// ids "0x" and 16 hexadecimal digits, peer ids "0x" and 8 (their low 32 bits), since a JSON
/// number cannot hold 64 bits exactly.
///
/// Free of state and thread-safe.
namespace ShowStateJson {

/// Everything: "role", "ownId", "master", "peers", "interface", "sources", "output",
/// "fixtures".
[[nodiscard]] QJsonObject state(const ShowState &state);
/// Only the sections named and the fixtures named (those no longer in the state under
/// "removedFixtures").
[[nodiscard]] QJsonObject update(const ShowState &state, ShowState::Sections sections,
                                 const QSet<quint64> &fixtureIds);

[[nodiscard]] QJsonObject output(const ShowState::Output &output);
[[nodiscard]] QJsonObject fixture(const ShowState::Fixture &fixture);
[[nodiscard]] QJsonObject sources(const ShowState::Sources &sources);

} // namespace ShowStateJson
