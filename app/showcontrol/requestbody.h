#pragma once

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <variant>

#include "fixturechange.h"
#include "outputchange.h"
#include "sourcerequest.h"

/// The JSON bodies of the HTTP interface, each read into the change it asks for or the reason
/// it cannot be taken. A body must be one JSON object of the fields named, each of its type
/// and range; anything else (other fields, a field of another type, a value out of range) is
/// refused whole. Bodies larger than kMaximumSize are refused unread.
///
/// Free of state and thread-safe.
namespace RequestBody {

inline constexpr qsizetype kMaximumSize = 64 * 1024;

template<typename T>
using Result = std::variant<T, QString>;

/// PUT /api/v1/output: any of "blackout" (bool), "intensity" (0 to 1), "freeze" (bool),
/// "test" (a pattern name) and "fade" (seconds, for blackout and intensity; only with one of
/// them).
[[nodiscard]] Result<OutputChange> output(QByteArrayView body);
/// PUT /api/v1/fixtures/<id>: "test" and/or "muted".
[[nodiscard]] Result<FixtureChange> fixture(QByteArrayView body, quint64 fixtureId);
/// POST /api/v1/fixtures/<id>/identify: "seconds" (0 stops; default 5); an empty body is the
/// default.
[[nodiscard]] Result<FixtureChange> identify(QByteArrayView body, quint64 fixtureId);
/// POST /api/v1/source/switch: optionally "source", "primary" or "secondary"; an empty body
/// switches to the other one.
[[nodiscard]] Result<SourceRequest> source(QByteArrayView body);
/// PUT /api/v1/settings: at least one of "ethernetInterface" (1 to 64 characters),
/// "primarySource" and "secondarySource" (1 to 4096), none with control characters, and
/// "videoLossOutput" ("hold", "black" or "test"); by field name.
[[nodiscard]] Result<QMap<QString, QString>> settings(QByteArrayView body);

} // namespace RequestBody
