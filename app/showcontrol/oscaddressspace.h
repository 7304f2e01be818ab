#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

#include "fixturechange.h"
#include "osccodec.h"
#include "outputchange.h"
#include "showstate.h"
#include "sourcerequest.h"

/// What the show control makes of one OSC message: its addresses under /vendrel, the arguments
/// each takes, and the state it replies with. Numbers come as i or f, and also as a string
/// holding one; flags as T, F, a number (non-zero is on) or a string ("true", "on", "1"...).
/// A message with an error has no effect at all. Fixture ids in addresses are 16 hexadecimal
/// digits, with or without "0x"; only fixtures the library knows now can be addressed.
///
/// Free of state and thread-safe.
namespace OscAddressSpace {

enum class Failure {
    UnknownAddress,
    WrongArgumentType, ///< also too many or too few arguments
    ValueOutOfRange, ///< also an unknown test pattern
    UnknownFixture,
    NotAllowed, ///< the sender is not in the access list
};

/// /vendrel/state: answer with the state.
struct StateQuery
{
    friend bool operator==(const StateQuery &, const StateQuery &) = default;
};

using Request = std::variant<OutputChange, FixtureChange, SourceRequest, StateQuery, Failure>;

inline constexpr QByteArrayView kReplyAddress = "/vendrel/reply";

[[nodiscard]] Request interpret(const OscMessage &message, const ShowState &state);

/// The reply to a message sent to `address`: "/vendrel/reply" with that address and "ok", or
/// "error" and the reason.
[[nodiscard]] OscMessage reply(const QByteArray &address);
[[nodiscard]] OscMessage reply(const QByteArray &address, Failure failure);
[[nodiscard]] QString failureText(Failure failure);

/// The state as messages under /vendrel/state/ (role, master, peers, interface, sources,
/// output, one per fixture), in this order.
[[nodiscard]] QList<OscMessage> stateMessages(const ShowState &state);

} // namespace OscAddressSpace
