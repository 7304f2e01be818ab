#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// Fixture ids as the remote interfaces write them: 16 hexadecimal digits, with or without a
/// leading "0x", in either case. (0 reads as 0, which is never a fixture.)
namespace FixtureId {

[[nodiscard]] std::optional<quint64> parse(QStringView text);
/// "0x" and 16 lower-case digits.
[[nodiscard]] QString format(quint64 id);

} // namespace FixtureId
