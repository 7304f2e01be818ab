/*
 * Turns decoded OSC messages into typed requests and builds the messages that go back. The address
 * picks a branch, the branch reads its arguments through small typed readers, and a reader gives
 * either a value or the Failure that ends the request. The readers stack: flag and inRange build
 * on number, which passes reals and numeric strings through finite. A change is filled in a local
 * and handed out after its last argument has been read, so a bad second argument also discards the
 * first. Nothing is kept between calls, and the ShowState is read but not changed.
 */
#include "oscaddressspace.h"

#include <cmath>

#include "fixtureid.h"
#include "testpatterns.h"

using namespace Qt::StringLiterals;

namespace OscAddressSpace {

namespace {

// The result of reading one argument: its value, or the reason it cannot be used, which callers
// pass on unchanged.
template<typename T>
using Read = std::variant<T, Failure>;

constexpr QByteArrayView kFixturePrefix = "/vendrel/fixture/";

// Rejects NaN and the infinities. NaN compares false with both bounds, so without this it would
// slip through the range check in inRange.
Read<double> finite(double value)
{
    if (!std::isfinite(value))
        return Failure::ValueOutOfRange;
    return value;
}

// Accepts i, f, T, F and s; other tags, h and d among them, are a wrong type. A string is trimmed
// first, so " 0.5 " gives 0.5, while "abc" is a wrong type.
Read<double> number(const OscArgument &argument)
{
    switch (argument.tag) {
    case 'i':
        return double(argument.integer);
    case 'f':
        return finite(argument.real);
    case 'T':
        return 1.0;
    case 'F':
        return 0.0;
    case 's': {
        bool ok = false;
        const double value = QString::fromUtf8(argument.bytes).trimmed().toDouble(&ok);
        if (!ok)
            return Failure::WrongArgumentType;
        return finite(value);
    }
    default:
        return Failure::WrongArgumentType;
    }
}

// The words match whatever their case or surrounding spaces. Other strings fall through to number,
// so "1" is on, "0" is off and "maybe" is a wrong type.
Read<bool> flag(const OscArgument &argument)
{
    if (argument.tag == 's') {
        const QString text = QString::fromUtf8(argument.bytes).trimmed().toLower();
        if (text == u"true"_s || text == u"on"_s || text == u"yes"_s)
            return true;
        if (text == u"false"_s || text == u"off"_s || text == u"no"_s)
            return false;
    }
    const Read<double> value = number(argument);
    if (const Failure *failure = std::get_if<Failure>(&value))
        return *failure;
    return std::get<double>(value) != 0.0;
}

// Both bounds are allowed. T and F count as 1 and 0 here too, so a T sent for the intensity means
// 1.0. A failure from number is returned as it is.
Read<double> inRange(const OscArgument &argument, double minimum, double maximum)
{
    const Read<double> value = number(argument);
    if (const double *v = std::get_if<double>(&value); v && (*v < minimum || *v > maximum))
        return Failure::ValueOutOfRange;
    return value;
}

// Gives the trimmed, lower-case name, the same form that is checked against the known patterns.
// Unlike number and flag, it takes S as well as s.
Read<QString> pattern(const OscArgument &argument)
{
    if (argument.tag != 's' && argument.tag != 'S')
        return Failure::WrongArgumentType;
    const QString name = QString::fromUtf8(argument.bytes).trimmed().toLower();
    if (!TestPatterns::isName(name))
        return Failure::ValueOutOfRange;
    return name;
}

// Takes the value of a read into target, or gives its failure.
template<typename T, typename U>
std::optional<Failure> take(const Read<T> &read, U &target)
{
    // On failure target keeps what it had. An empty result means success, so callers test it for
    // an error, not for a value.
    if (const Failure *failure = std::get_if<Failure>(&read))
        return *failure;
    target = std::get<T>(read);
    return std::nullopt;
}

// blackout and intensity take a value and an optional fade time in seconds; freeze and test take
// exactly one argument. An unknown control is reported without looking at the arguments.
Request output(QByteArrayView control, const QList<OscArgument> &arguments)
{
    OutputChange change;
    std::optional<Failure> failure;
    const auto count = arguments.size();
    if (control == "blackout" || control == "intensity") {
        if (count < 1 || count > 2)
            return Failure::WrongArgumentType;
        const bool blackout = control == "blackout";
        failure = blackout ? take(flag(arguments[0]), change.blackout)
                           : take(inRange(arguments[0], 0.0, 1.0), change.intensity);
        // The fade is read once the value is known to be good, so the first bad argument decides
        // the failure. Each control has its own fade field: a fade sent with blackout leaves the
        // intensity's alone.
        if (!failure && count == 2)
            failure = take(inRange(arguments[1], 0.0, OutputChange::kMaximumFadeSeconds),
                           blackout ? change.blackoutFadeSeconds : change.intensityFadeSeconds);
    } else if (control == "freeze" || control == "test") {
        if (count != 1)
            return Failure::WrongArgumentType;
        failure = control == "freeze" ? take(flag(arguments[0]), change.freeze)
                                      : take(pattern(arguments[0]), change.test);
    } else {
        return Failure::UnknownAddress;
    }
    if (failure)
        return *failure;
    return change;
}

// rest is an id and a control with a slash between them. The checks go from address to fixture to
// arguments, so bad arguments sent to a fixture that is not online give UnknownFixture.
Request fixture(QByteArrayView rest, const QList<OscArgument> &arguments,
                const ShowState &state)
{
    // Splitting at the first slash leaves any later one in the control: an id followed by
    // "/mute/x" gives "mute/x", which matches no control.
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return Failure::UnknownAddress;
    const std::optional<quint64> id =
            FixtureId::parse(QString::fromLatin1(rest.first(slash)));
    const QByteArrayView control = rest.sliced(slash + 1);
    if (!id || (control != "test" && control != "identify" && control != "mute"))
        return Failure::UnknownAddress;
    if (!state.onlineFixture(*id))
        return Failure::UnknownFixture;

    FixtureChange change;
    change.fixtureId = *id;
    std::optional<Failure> failure;
    const auto count = arguments.size();
    if (control == "identify") {
        if (count > 1)
            return Failure::WrongArgumentType;
        // The default holds when no argument came; a given one replaces it and may be anything
        // from 0 to the maximum, both included.
        change.identifySeconds = FixtureChange::kDefaultIdentifySeconds;
        if (count == 1)
            failure = take(inRange(arguments[0], 0.0, FixtureChange::kMaximumIdentifySeconds),
                           change.identifySeconds);
    } else {
        if (count != 1)
            return Failure::WrongArgumentType;
        failure = control == "test" ? take(pattern(arguments[0]), change.test)
                                    : take(flag(arguments[0]), change.muted);
    }
    if (failure)
        return *failure;
    return change;
}

// Lets stateMessages write addresses as literals. The arguments come by value so that they can be
// moved into the message.
OscMessage message(const char *address, QList<OscArgument> arguments)
{
    return { QByteArray(address), std::move(arguments) };
}

} // namespace

// Tries the two prefixes with a variable part first, then the four complete addresses. NotAllowed
// never comes from here, since no sender is passed in.
Request interpret(const OscMessage &message, const ShowState &state)
{
    const QByteArrayView address = message.address;
    const QList<OscArgument> &arguments = message.arguments;
    // 16 is the length of "/vendrel/output/", so output sees just the control, such as "freeze".
    // The two must change together.
    if (address.startsWith("/vendrel/output/"))
        return output(address.sliced(16), arguments);
    if (address.startsWith(kFixturePrefix))
        return fixture(address.sliced(kFixturePrefix.size()), arguments, state);
    // These addresses must match in full: "/vendrel/state/" with a final slash is unknown. The
    // address is settled before the arguments, so an unknown one with arguments gives
    // UnknownAddress and not WrongArgumentType.
    std::optional<Request> request;
    if (address == "/vendrel/source/switch")
        request = SourceRequest::Switch;
    else if (address == "/vendrel/source/primary")
        request = SourceRequest::Primary;
    else if (address == "/vendrel/source/secondary")
        request = SourceRequest::Secondary;
    else if (address == "/vendrel/state")
        request = StateQuery {};
    if (!request)
        return Failure::UnknownAddress;
    if (!arguments.isEmpty())
        return Failure::WrongArgumentType;
    return *request;
}

// The original address goes first, so a sender with several messages under way can tell which one
// this answers.
OscMessage reply(const QByteArray &address)
{
    return { kReplyAddress.toByteArray(),
             { OscArgument::string(address), OscArgument::string(QByteArray("ok")) } };
}

// Keeps the layout of the successful reply and adds the reason as a third argument, so a receiver
// can decide by the second one alone.
OscMessage reply(const QByteArray &address, Failure failure)
{
    return { kReplyAddress.toByteArray(),
             { OscArgument::string(address), OscArgument::string(QByteArray("error")),
               OscArgument::string(failureText(failure)) } };
}

// Having no default case lets compilers warn about an enumerator without a text. The empty string
// at the end is for a value outside the enum.
QString failureText(Failure failure)
{
    switch (failure) {
    case Failure::UnknownAddress:
        return u"unknown address"_s;
    case Failure::WrongArgumentType:
        return u"wrong argument type"_s;
    case Failure::ValueOutOfRange:
        return u"value out of range"_s;
    case Failure::UnknownFixture:
        return u"unknown fixture"_s;
    case Failure::NotAllowed:
        return u"not allowed"_s;
    }
    return {};
}

// Gives ten fixed messages plus one for each peer and each fixture: two peers and three fixtures
// make 15. An empty list of either simply adds none.
QList<OscMessage> stateMessages(const ShowState &state)
{
    using A = OscArgument;
    QList<OscMessage> messages;
    messages.append(message("/vendrel/state/role", { A::string(state.role) }));
    messages.append(message("/vendrel/state/master",
                            { A::string(ShowState::peerIdText(state.masterId)) }));
    for (const PeerState &peer : state.peers) {
        messages.append(message("/vendrel/state/peer",
                                { A::string(ShowState::peerIdText(peer.peerId)),
                                  A::string(peer.address), A::string(peer.hostName) }));
    }
    messages.append(message("/vendrel/state/interface",
                            { A::string(state.network.interfaceName),
                              A::string(state.network.stateText) }));
    const ShowState::Sources &sources = state.sources;
    messages.append(message("/vendrel/state/source/primary",
                            { A::string(sources.primary.name),
                              A::string(ShowState::sourceStateName(sources.primary.state)) }));
    messages.append(message("/vendrel/state/source/secondary",
                            { A::string(sources.secondary.name),
                              A::string(ShowState::sourceStateName(sources.secondary.state)) }));
    messages.append(message("/vendrel/state/source/onair",
                            { A::string(QByteArray(sources.primaryOnAir ? "primary"
                                                                        : "secondary")) }));
    const ShowState::Output &output = state.output;
    // Flags go out as numbers, not as the T and F tags; flag reads such numbers back as on or off.
    messages.append(message("/vendrel/state/output/blackout", { A::int32(output.blackout) }));
    messages.append(message("/vendrel/state/output/intensity",
                            { A::float32(float(output.intensity)) }));
    messages.append(message("/vendrel/state/output/freeze", { A::int32(output.freeze) }));
    messages.append(message("/vendrel/state/output/test", { A::string(output.test) }));
    // Offline fixtures are listed too, told apart by the fourth argument. Receivers see positions
    // and not names, so the order matters. The last argument is the identify time left in seconds:
    // 1500 ms goes out as 1.5.
    for (const ShowState::Fixture &fixture : state.fixtures) {
        messages.append(message("/vendrel/state/fixture",
                                { A::string(FixtureId::format(fixture.id)),
                                  A::string(fixture.name), A::string(fixture.address),
                                  A::int32(fixture.online), A::string(fixture.test),
                                  A::int32(fixture.muted),
                                  A::float32(float(fixture.identifyRemainingMs) / 1000.0f) }));
    }
    return messages;
}

} // namespace OscAddressSpace
