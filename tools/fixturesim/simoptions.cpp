/*
 * Checks command-line text and an optional JSON layout and turns them into one SimConfig, stopping
 * at the first problem with a message. The fixture options first form a default fixture;
 * parseLayout copies it for each JSON entry, or gridLayout copies it across a grid.
 * completeFixture then fills in what is still open, and the results are checked together for
 * duplicates and datagram size. Settings that depend on the number of fixtures come after that
 * step. The small parse helpers return an empty optional for bad text, so the caller words the
 * error and names the option or field.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The same bound holds for --count, the cells of --grid and the entries of a layout file, so
// fixture counts and indices fit easily in an int further down.
constexpr int kMaxFixtures = 4096;
// A datagram carries at most 65 507 bytes over IPv4, 46 of them headers.
constexpr qsizetype kMaxPixelsPerDatagram = (65507 - 46) / 3;

// The pattern must match from start to end, so signs, spaces and a capital X fail. Five digits at
// most keep toInt from overflowing: "99999x1" converts without trouble and is then refused by the
// range check, while "54x36" gives QSize(54, 36).
std::optional<QSize> parseSize(const QString &text)
{
    static const QRegularExpression pattern(u"^(\\d{1,5})x(\\d{1,5})$"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        return std::nullopt;
    return QSize(width, height);
}

// Both bounds are inclusive. Base 0 follows the C prefixes: "0x1f" reads as 31 and "010" as 8, not
// 10. Text that does not fit in 64 bits clears ok and fails like any other bad input.
std::optional<qint64> parseInteger(const QString &text, qint64 minimum, qint64 maximum)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 0);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<double> parseReal(const QString &text, double minimum, double maximum)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Zero is refused because completeFixture takes id 0 to mean "not set" and would replace it.
// Decimal and 0x forms both work, over the full unsigned 64-bit range.
std::optional<quint64> parseId(const QString &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 0);
    if (!ok || value == 0)
        return std::nullopt;
    return value;
}

// Needs six groups of two characters: "02:00:00:00:00:01" passes, "2:0:0:0:0:1" does not. A group
// that is not hexadecimal clears ok.
std::optional<std::array<quint8, 6>> parseMac(const QString &text)
{
    const QStringList parts = text.split(u':');
    if (parts.size() != 6)
        return std::nullopt;
    std::array<quint8, 6> mac {};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint byte = parts.at(i).toUInt(&ok, 16);
        if (!ok || parts.at(i).size() != 2 || byte > 255)
            return std::nullopt;
        mac[size_t(i)] = quint8(byte);
    }
    return mac;
}

std::optional<QHostAddress> parseIpv4(const QString &text)
{
    // Four decimal octets only: the short forms inet_aton takes ("10.1" for 10.0.0.1) are
    // almost always typing errors here.
    static const QRegularExpression dottedQuad(u"^\\d{1,3}(\\.\\d{1,3}){3}$"_s);
    if (!dottedQuad.match(text).hasMatch())
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

// Maps 0 to 1 onto the whole 16-bit range: 0.25 gives 16384 and 1.0 gives 65535. The clamp comes
// before the conversion so that a fraction outside the range ends at an edge instead of wrapping
// round.
quint16 relativeCode(double fraction)
{
    return quint16(std::lround(std::clamp(fraction, 0.0, 1.0) * 65535.0));
}

// Fills what a fixture of the layout left open: address, id, MAC and name by its index.
bool completeFixture(SimFixture &fixture, int index, int count,
    const QList<QHostAddress> &addresses, std::optional<quint64> idBase, QString *error)
{
    // The address has to be settled first, because the default id and MAC are both built from it.
    // A null address, id 0, an all-zero MAC and an empty name each count as "left open".
    if (fixture.address.isNull()) {
        if (addresses.size() == 1) {
            const quint64 value = quint64(addresses.first().toIPv4Address()) + quint64(index);
            if (value > 0xffffffffu) {
                *error = u"--address: the base address leaves no room for %1 fixtures"_s.arg(count);
                return false;
            }
            fixture.address = QHostAddress(quint32(value));
        } else if (addresses.size() == count) {
            // Entries are matched by position in the whole list. In a layout where some fixtures
            // name their own address, the list still needs an entry for those, which is then
            // passed over.
            fixture.address = addresses.at(index);
        } else if (addresses.isEmpty()) {
            *error = u"fixture %1 has no address: give --address"_s.arg(index);
            return false;
        } else {
            *error = u"--address lists %1 addresses for %2 fixtures (give one base address "
                     "or one per fixture)"_s.arg(addresses.size())
                         .arg(count);
            return false;
        }
    }
    const quint32 ipv4 = fixture.address.toIPv4Address();
    if (fixture.id == 0)
        fixture.id = idBase ? *idBase + quint64(index) : (0x5a53ull << 48) | ipv4;
    if (fixture.mac == std::array<quint8, 6> {})
        fixture.mac
            = {0x02, 0x54, quint8(ipv4 >> 24), quint8(ipv4 >> 16), quint8(ipv4 >> 8), quint8(ipv4)};
    // Names count from 1, whereas error messages and the mute lists count fixtures from 0: "Sim
    // fixture 1" is index 0.
    if (fixture.name.isEmpty())
        fixture.name = u"Sim fixture %1"_s.arg(index + 1);
    return true;
}

// Fills the grid row by row from the top left; a count below the number of cells leaves the last
// ones empty. Neither side of the grid may be 0, since both are divisors. Two columns and two rows
// on 1920x1080 make cells of 960x540, so a 54x36 window in the first cell gets x = 480 - 27 - 4 =
// 449 and y = 270 - 18 - 4 = 248.
QList<SimFixture> gridLayout(const SimFixture &defaults, QSize grid, int count, QSize frame)
{
    QList<SimFixture> fixtures;
    const double cellWidth = double(frame.width()) / grid.width();
    const double cellHeight = double(frame.height()) / grid.height();
    for (int i = 0; i < count; ++i) {
        const int column = i % grid.width();
        const int row = i / grid.width();
        SimFixture fixture = defaults;
        if (fixture.absolute) {
            // Centre the window in its cell; the window starts 4 pixels past the position.
            const double x = (column + 0.5) * cellWidth - fixture.resolution.width() / 2.0 - 4;
            const double y = (row + 0.5) * cellHeight - fixture.resolution.height() / 2.0 - 4;
            // A window larger than its cell can come out negative at the left or top edge; it is
            // held at 0 and then no longer sits in the middle of the cell. The l suffixes match
            // the long that lround returns, as std::clamp needs all its arguments to be of one
            // type.
            fixture.x = quint16(std::clamp(std::lround(x), 0l, 65535l));
            fixture.y = quint16(std::clamp(std::lround(y), 0l, 65535l));
        } else {
            // Relative codes describe the window centre itself, so neither the resolution nor the
            // frame size enters here: the first of two columns is at 0.25, code 16384.
            fixture.x = relativeCode((column + 0.5) / grid.width());
            fixture.y = relativeCode((row + 0.5) / grid.height());
        }
        fixtures.append(fixture);
    }
    return fixtures;
}

// The match is exact and case-sensitive. An empty result means unknown text and differs from
// Mode::Off, which is a valid choice.
std::optional<PixelChecker::Mode> parseCheckMode(const QString &text)
{
    if (text == u"off")
        return PixelChecker::Mode::Off;
    if (text == u"a")
        return PixelChecker::Mode::PatternA;
    if (text == u"b")
        return PixelChecker::Mode::PatternB;
    if (text == u"any")
        return PixelChecker::Mode::Any;
    return std::nullopt;
}

} // namespace

// With count 8, "2-5,7" gives {2, 3, 4, 5, 7}. Overlapping or repeated items merge in the set. An
// empty item, as in "1,,2" or an empty text, does not match the pattern and fails the whole list.
std::optional<QSet<int>> SimOptions::parseIndexList(const QString &text, int count)
{
    static const QRegularExpression item(u"^(\\d+)(?:-(\\d+))?$"_s);
    QSet<int> indices;
    for (const QString &part : text.split(u',')) {
        const auto match = item.match(part.trimmed());
        if (!match.hasMatch())
            return std::nullopt;
        bool ok = false;
        const int first = match.captured(1).toInt(&ok);
        // The pattern allows any number of digits, so ok is what catches a number too large for an
        // int. It is tested here because converting the second number overwrites it.
        if (!ok)
            return std::nullopt;
        const int last = match.hasCaptured(2) ? match.captured(2).toInt(&ok) : first;
        // Checked before the loop, so a huge range such as "0-2000000000" is refused at once
        // instead of being filled in. Since first is never above last, testing last against count
        // covers both ends.
        if (!ok || last < first || last >= count)
            return std::nullopt;
        for (int i = first; i <= last; ++i)
            indices.insert(i);
    }
    return indices;
}

// Each entry starts as a copy of defaults and replaces only the fields it names. Address, id, MAC
// and name may stay open here, as completeFixture fills them later. One bad entry fails the whole
// file. The error pointer must not be null: it is written on each failure, and only then.
std::optional<QList<SimFixture>> SimOptions::parseLayout(
    QByteArrayView json, const SimFixture &defaults, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"not valid JSON at offset %1: %2"_s.arg(parseError.offset)
                     .arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonValue list = document.object().value(u"fixtures"_s);
    // An empty array is refused too, so a successful result holds at least one fixture.
    if (!document.isObject() || !list.isArray() || list.toArray().isEmpty()) {
        *error = u"expected an object with a non-empty array \"fixtures\""_s;
        return std::nullopt;
    }

    // A misspelt key such as "widht" is reported instead of quietly leaving the default in place.
    // A new field needs an entry here as well as a block below, or files that use it are refused.
    static const QStringList knownKeys {u"address"_s, u"id"_s, u"mac"_s, u"name"_s, u"model"_s,
        u"width"_s, u"height"_s, u"positioning"_s, u"x"_s, u"y"_s, u"rotation"_s, u"zoom"_s,
        u"stream"_s, u"useAppSettings"_s};
    QList<SimFixture> fixtures;
    const QJsonArray array = list.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Returning fail(...) both records the message with the entry's index, counted from 0, and
        // supplies the empty result.
        const auto fail = [&](const QString &what) {
            *error = u"fixture %1: %2"_s.arg(i).arg(what);
            return std::nullopt;
        };
        if (!array.at(i).isObject())
            return fail(u"not an object"_s);
        const QJsonObject object = array.at(i).toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!knownKeys.contains(it.key()))
                return fail(u"unknown field \"%1\""_s.arg(it.key()));
        }
        // These lookups do not fail on a wrong type: text yields an empty string, which parseIpv4
        // and parseMac refuse, and number yields 0. As 0 can be a valid value, the numeric fields
        // also ask isNumber.
        const auto text = [&](const QString &key) { return object.value(key).toString(); };
        const auto isNumber = [&](const QString &key) { return object.value(key).isDouble(); };
        const auto number = [&](const QString &key) { return object.value(key).toDouble(); };

        SimFixture fixture = defaults;
        if (object.contains(u"address")) {
            const auto address = parseIpv4(text(u"address"_s));
            if (!address)
                return fail(u"\"address\" must be an IPv4 address"_s);
            fixture.address = *address;
        }
        // JSON numbers are read as doubles, which hold every integer exactly only up to 2^53, the
        // limit used here. Larger ids must be strings, which go through parseId and may also be
        // hexadecimal. The range and whole-number tests come before the conversion, because
        // converting a double that is out of range is undefined.
        if (object.contains(u"id")) {
            const QJsonValue value = object.value(u"id");
            std::optional<quint64> id;
            if (value.isString())
                id = parseId(value.toString());
            else if (value.isDouble() && value.toDouble() >= 1
                && value.toDouble() <= 9007199254740992.0
                && std::floor(value.toDouble()) == value.toDouble())
                id = quint64(value.toDouble());
            if (!id)
                return fail(u"\"id\" must be a non-zero integer (a string for 64-bit ids)"_s);
            fixture.id = *id;
        }
        if (object.contains(u"mac")) {
            const auto mac = parseMac(text(u"mac"_s));
            if (!mac)
                return fail(u"\"mac\" must look like 02:00:00:00:00:01"_s);
            fixture.mac = *mac;
        }
        if (object.contains(u"name"))
            fixture.name = text(u"name"_s);
        if (object.contains(u"model"))
            fixture.model = text(u"model"_s);
        // Each side is optional by itself: an entry with only "width" keeps the default height.
        // Whether the product fits a datagram is checked later, in parse.
        for (const QString &key : {u"width"_s, u"height"_s}) {
            if (!object.contains(key))
                continue;
            const double value = number(key);
            if (!isNumber(key) || value < 1 || value > 65535 || std::floor(value) != value)
                return fail(u"\"%1\" must be an integer from 1 to 65535"_s.arg(key));
            if (key == u"width")
                fixture.resolution.setWidth(int(value));
            else
                fixture.resolution.setHeight(int(value));
        }
        // Must be handled before x and y, because it decides their unit. The order of the keys in
        // the file does not matter, as they are looked up by name.
        if (object.contains(u"positioning")) {
            const QString positioning = text(u"positioning"_s);
            if (positioning != u"absolute" && positioning != u"relative")
                return fail(u"\"positioning\" must be \"absolute\" or \"relative\""_s);
            fixture.absolute = positioning == u"absolute";
        }
        // The same number means different things in the two modes: 1 is pixel 1 in absolute
        // positioning but the far edge, code 65535, in relative positioning. A value of 0.5 is
        // refused as a pixel and becomes 32768 as a fraction.
        for (const QString &key : {u"x"_s, u"y"_s}) {
            if (!object.contains(key))
                continue;
            const double value = number(key);
            quint16 code = 0;
            if (fixture.absolute) {
                if (!isNumber(key) || value < 0 || value > 65535 || std::floor(value) != value)
                    return fail(u"\"%1\" must be a pixel position from 0 to 65535"_s.arg(key));
                code = quint16(value);
            } else {
                if (!isNumber(key) || value < 0 || value > 1)
                    return fail(u"\"%1\" must be a fraction of the frame from 0 to 1"_s.arg(key));
                code = relativeCode(value);
            }
            (key == u"x" ? fixture.x : fixture.y) = code;
        }
        // Within these limits the code stays inside 16 bits without wrapping: -360 gives 0 and 360
        // gives 65534. For 90 degrees the sum is about 40958.75, cut to 40958.
        if (object.contains(u"rotation")) {
            const double value = number(u"rotation"_s);
            if (!isNumber(u"rotation"_s) || value < -360 || value > 360)
                return fail(u"\"rotation\" must be degrees from -360 to 360"_s);
            fixture.rotationCode = SimPackets::rotationCode(float(value));
        }
        // The code is zoom x 1024 in 16 bits, so 64 would need 65536 and no longer fit; 1.5 gives
        // 1536.
        if (object.contains(u"zoom")) {
            const double value = number(u"zoom"_s);
            if (!isNumber(u"zoom"_s) || value <= 0 || value >= 64)
                return fail(u"\"zoom\" must be above 0 and below 64"_s);
            fixture.zoomCode = SimPackets::zoomCode(float(value));
        }
        // The status packet has two bits for the stream index, hence the limit of 3.
        if (object.contains(u"stream")) {
            const double value = number(u"stream"_s);
            if (!isNumber(u"stream"_s) || value < 0 || value > 3 || std::floor(value) != value)
                return fail(u"\"stream\" must be 0, 1, 2 or 3"_s);
            fixture.streamIndex = quint8(value);
        }
        // toBool gives false for a value of another type, so without this test 1 or "true" would
        // silently switch the setting off.
        if (object.contains(u"useAppSettings")) {
            if (!object.value(u"useAppSettings").isBool())
                return fail(u"\"useAppSettings\" must be true or false"_s);
            fixture.useAppSettings = object.value(u"useAppSettings").toBool();
        }
        fixtures.append(fixture);
    }
    if (fixtures.size() > kMaxFixtures) {
        *error = u"at most %1 fixtures"_s.arg(kMaxFixtures);
        return std::nullopt;
    }
    return fixtures;
}

// The outcome is one of three: helpRequested with its text, an error, or a config. The config is
// assigned only at the very end, so a caller cannot receive a half-filled one.
SimOptions::Result SimOptions::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Plays simulated LED fixtures on the network: presence, status answers, pixel "
        "reception and checking, statistics. Exit codes: 0 done, 1 runtime failure, "
        "2 invalid options."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption count(
        u"count"_s, u"Number of fixtures (default: the grid's cells)."_s, u"N"_s);
    const QCommandLineOption grid(
        u"grid"_s, u"Lay the fixtures out on a grid (default 1x1)."_s, u"COLSxROWS"_s);
    const QCommandLineOption frame(
        u"frame"_s, u"Frame size the grid covers (default 1920x1080)."_s, u"WxH"_s);
    const QCommandLineOption size(u"size"_s, u"Fixture resolution (default 54x36)."_s, u"WxH"_s);
    const QCommandLineOption relative(u"relative"_s, u"Relative positioning (default absolute)."_s);
    const QCommandLineOption rotation(
        u"rotation"_s, u"Rotation in degrees (default 0)."_s, u"DEG"_s);
    const QCommandLineOption zoom(u"zoom"_s, u"Zoom (default 1)."_s, u"Z"_s);
    const QCommandLineOption stream(u"stream"_s, u"Stream index 0 to 3 (default 0)."_s, u"N"_s);
    const QCommandLineOption useAppSettings(
        u"use-app-settings"_s, u"Fixtures take the placement the controller sends."_s);
    const QCommandLineOption layout(
        u"layout"_s, u"Read the fixtures from a JSON file."_s, u"FILE"_s);
    const QCommandLineOption address(u"address"_s,
        u"One base IPv4 address (incremented per fixture) or a "
        "comma-separated list, one per fixture."_s,
        u"ADDR[,ADDR...]"_s);
    const QCommandLineOption idBase(u"id-base"_s,
        u"Id of the first fixture, incremented per fixture "
        "(default derived from each address)."_s,
        u"ID"_s);
    const QCommandLineOption interface(
        u"interface"_s, u"Network interface for presence multicast."_s, u"NAME"_s);
    const QCommandLineOption noPresence(u"no-presence"_s, u"Send no presence (no multicast)."_s);
    const QCommandLineOption presenceVersion(u"presence-version"_s,
        u"Version byte of presence packets, 1 or 2 (default "
        "2; 1 hides useAppSettings and versions)."_s,
        u"V"_s);
    const QCommandLineOption addAddresses(u"add-addresses"_s,
        u"Add the addresses to the interface as /32 (ip addr "
        "add) and remove them at exit."_s);
    const QCommandLineOption dataPort(
        u"data-port"_s, u"Port for data and status requests (default 7001)."_s, u"PORT"_s);
    const QCommandLineOption statusPort(
        u"status-port"_s, u"Port status packets are sent to (default 7002)."_s, u"PORT"_s);
    const QCommandLineOption statusDelay(u"status-delay"_s,
        u"Answer each status request MS milliseconds late, 0 to 60000 (default 0)."_s, u"MS"_s);
    const QCommandLineOption check(
        u"check"_s, u"Check pixels against pattern a, b, any or off (default)."_s, u"MODE"_s);
    const QCommandLineOption duration(u"duration"_s, u"Stop after S seconds."_s, u"S"_s);
    const QCommandLineOption snapshotDir(
        u"snapshot-dir"_s, u"Write what each fixture last showed as PNG at exit."_s, u"DIR"_s);
    const QCommandLineOption muteStatus(
        u"mute-status"_s, u"Do not answer status requests for these fixtures."_s, u"IDX,..."_s);
    const QCommandLineOption mutePresence(
        u"mute-presence"_s, u"Send no presence for these fixtures."_s, u"IDX,..."_s);
    const QCommandLineOption json(u"json"_s, u"Print the summaries as JSON lines."_s);
    // The parser knows only what is listed here; an option declared above but left out of this
    // list is rejected as unknown.
    parser.addOptions(
        {help, count, grid, frame, size, relative, rotation, zoom, stream, useAppSettings, layout,
            address, idBase, interface, noPresence, presenceVersion, addAddresses, dataPort,
            statusPort, statusDelay, check, duration, snapshotDir, muteStatus, mutePresence, json});

    Result result;
    const auto fail = [&result](const QString &message) {
        result.error = message;
        return result;
    };
    // parse() only reports problems, while process() would print them and end the program. Help is
    // therefore declared and answered by hand. An unknown option is reported even when --help is
    // given too, because this test comes first.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        result.helpRequested = true;
        result.helpText = parser.helpText();
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(u"unexpected argument \"%1\""_s.arg(parser.positionalArguments().first()));

    SimConfig config;
    // These values also serve a layout file: --size 64x64 applies to each entry that gives no
    // width or height of its own, and --relative to each one without "positioning".
    SimFixture defaults;
    defaults.model = u"tezfixturesim"_s;
    if (parser.isSet(size)) {
        const auto value = parseSize(parser.value(size));
        if (!value)
            return fail(u"--size must be WIDTHxHEIGHT, each 1 to 65535"_s);
        defaults.resolution = *value;
    }
    defaults.absolute = !parser.isSet(relative);
    if (parser.isSet(rotation)) {
        const auto value = parseReal(parser.value(rotation), -360, 360);
        if (!value)
            return fail(u"--rotation must be degrees from -360 to 360"_s);
        defaults.rotationCode = SimPackets::rotationCode(float(*value));
    }
    if (parser.isSet(zoom)) {
        const auto value = parseReal(parser.value(zoom), 0, 63.999);
        // parseReal includes its lower bound, so zero has to be excluded here. The upper bound
        // 63.999 rounds to code 65535, the largest that fits.
        if (!value || *value <= 0)
            return fail(u"--zoom must be above 0 and below 64"_s);
        defaults.zoomCode = SimPackets::zoomCode(float(*value));
    }
    if (parser.isSet(stream)) {
        const auto value = parseInteger(parser.value(stream), 0, 3);
        if (!value)
            return fail(u"--stream must be 0, 1, 2 or 3"_s);
        defaults.streamIndex = quint8(*value);
    }
    defaults.useAppSettings = parser.isSet(useAppSettings);

    QList<SimFixture> fixtures;
    if (parser.isSet(layout)) {
        // A layout file fixes both the number of fixtures and their positions, so these options
        // would contradict it.
        if (parser.isSet(grid) || parser.isSet(count))
            return fail(u"--layout cannot be combined with --grid or --count"_s);
        QFile file(parser.value(layout));
        if (!file.open(QIODevice::ReadOnly))
            return fail(u"--layout: cannot read %1: %2"_s.arg(file.fileName(), file.errorString()));
        QString error;
        auto parsed = parseLayout(file.readAll(), defaults, &error);
        if (!parsed)
            return fail(u"--layout %1: %2"_s.arg(file.fileName(), error));
        fixtures = *parsed;
    } else {
        QSize gridSize(1, 1);
        // Stays empty when --count is missing, so that the grid's cells can decide the number.
        std::optional<qint64> fixtureCount;
        if (parser.isSet(count)) {
            fixtureCount = parseInteger(parser.value(count), 1, kMaxFixtures);
            if (!fixtureCount)
                return fail(u"--count must be 1 to %1"_s.arg(kMaxFixtures));
        }
        if (parser.isSet(grid)) {
            const auto value = parseSize(parser.value(grid));
            // Multiplied in 64 bits because each side may be 65535, and that product does not fit
            // in an int. Once past this test, plain int products of the grid are fine.
            if (!value || qint64(value->width()) * value->height() > kMaxFixtures)
                return fail(
                    u"--grid must be COLUMNSxROWS with at most %1 cells"_s.arg(kMaxFixtures));
            gridSize = *value;
            if (fixtureCount && *fixtureCount > qint64(gridSize.width()) * gridSize.height())
                return fail(u"--count is larger than the grid"_s);
        } else if (fixtureCount) {
            // Without --grid the fixtures get a nearly square one. For 5 fixtures the root 2.24
            // rounds up to 3 columns, and (5 + 2) / 3 gives 2 rows: six cells, the last one empty.
            const int columns = int(std::ceil(std::sqrt(double(*fixtureCount))));
            gridSize = QSize(columns, int((*fixtureCount + columns - 1) / columns));
        }
        QSize frameSize(1920, 1080);
        if (parser.isSet(frame)) {
            const auto value = parseSize(parser.value(frame));
            if (!value)
                return fail(u"--frame must be WIDTHxHEIGHT, each 1 to 65535"_s);
            frameSize = *value;
        }
        fixtures = gridLayout(defaults, gridSize,
            int(fixtureCount.value_or(gridSize.width() * gridSize.height())), frameSize);
    }

    QList<QHostAddress> addresses;
    if (parser.isSet(address)) {
        // Spaces around the commas are allowed. Whether the list is a base or one address per
        // fixture is decided in completeFixture, from its length.
        for (const QString &text : parser.value(address).split(u',')) {
            const auto value = parseIpv4(text.trimmed());
            if (!value)
                return fail(u"--address: \"%1\" is not an IPv4 address"_s.arg(text));
            addresses.append(*value);
        }
    }
    std::optional<quint64> firstId;
    if (parser.isSet(idBase)) {
        firstId = parseId(parser.value(idBase));
        // Leaves room for the highest index to be added without passing 64 bits. A wrapped sum
        // could reach 0, which is not a valid id.
        if (!firstId || *firstId > ~quint64(0) - quint64(fixtures.size()))
            return fail(u"--id-base must be a non-zero 64-bit number (0x... for hexadecimal)"_s);
    }
    // Duplicates can be judged only after completeFixture has run, since a value written in the
    // layout may equal one derived for another fixture. Addresses must differ because each
    // endpoint binds to its own.
    QSet<quint32> seenAddresses;
    QSet<quint64> seenIds;
    for (int i = 0; i < fixtures.size(); ++i) {
        SimFixture &fixture = fixtures[i];
        QString error;
        if (!completeFixture(fixture, i, int(fixtures.size()), addresses, firstId, &error))
            return fail(error);
        const quint32 ipv4 = fixture.address.toIPv4Address();
        if (seenAddresses.contains(ipv4))
            return fail(
                u"fixture %1: address %2 is used twice"_s.arg(i).arg(fixture.address.toString()));
        if (seenIds.contains(fixture.id))
            return fail(
                u"fixture %1: id 0x%2 is used twice"_s.arg(i).arg(fixture.id, 16, 16, QChar(u'0')));
        seenAddresses.insert(ipv4);
        seenIds.insert(fixture.id);
        // Done here so that it covers --size and layout entries alike. With three bytes per pixel
        // the limit is 21820: 147x148 (21756) passes and 148x148 (21904) does not. The width is
        // widened first because the product of two large sides overflows an int.
        if (qsizetype(fixture.resolution.width()) * fixture.resolution.height()
            > kMaxPixelsPerDatagram)
            return fail(
                u"fixture %1: %2x%3 pixels do not fit one datagram (at most %4 pixels)"_s.arg(i)
                    .arg(fixture.resolution.width())
                    .arg(fixture.resolution.height())
                    .arg(kMaxPixelsPerDatagram));
    }
    config.fixtures = fixtures;

    config.presence = !parser.isSet(noPresence);
    config.addAddresses = parser.isSet(addAddresses);
    if (parser.isSet(interface)) {
        config.interfaceName = parser.value(interface);
        // The interface has to exist when the options are parsed, and a name that is given is
        // checked even if presence is off.
        if (!QNetworkInterface::interfaceFromName(config.interfaceName).isValid())
            return fail(u"--interface: no network interface \"%1\""_s.arg(config.interfaceName));
    } else if (config.presence || config.addAddresses) {
        // Multicast and adding addresses both need an interface. With --no-presence alone the name
        // may stay empty.
        return fail(u"--interface is required (or --no-presence without --add-addresses)"_s);
    }
    if (parser.isSet(presenceVersion)) {
        const QString value = parser.value(presenceVersion);
        if (value != u"1" && value != u"2")
            return fail(u"--presence-version must be 1 or 2"_s);
        // Stores the character '1' or '2', not the number, matching the character default in
        // SimConfig.
        config.presenceVersion = char(value.at(0).unicode());
    }
    // Each option is paired with the field it sets, so both ports share one check. Pointers are
    // used because the pairs are copied into the list, and the write has to reach config itself.
    // Without the option the field keeps its default.
    for (const auto &[option, port] :
        {std::pair {&dataPort, &config.dataPort}, std::pair {&statusPort, &config.statusPort}}) {
        if (!parser.isSet(*option))
            continue;
        const auto value = parseInteger(parser.value(*option), 1, 65535);
        if (!value)
            return fail(u"--%1 must be a port from 1 to 65535"_s.arg(option->names().first()));
        *port = quint16(*value);
    }
    if (parser.isSet(statusDelay)) {
        const auto value = parseInteger(parser.value(statusDelay), 0, 60000);
        if (!value)
            return fail(u"--status-delay must be milliseconds from 0 to 60000"_s);
        config.statusDelayMs = int(*value);
    }
    if (parser.isSet(check)) {
        const auto mode = parseCheckMode(parser.value(check));
        if (!mode)
            return fail(u"--check must be a, b, any or off"_s);
        config.check = *mode;
    }
    if (parser.isSet(duration)) {
        const auto value = parseReal(parser.value(duration), 0, 1e7);
        // Zero is refused because durationSeconds uses 0 for "no time limit"; leaving the option
        // out is the way to ask for that.
        if (!value || *value <= 0)
            return fail(u"--duration must be a positive number of seconds"_s);
        config.durationSeconds = *value;
    }
    config.snapshotDir = parser.value(snapshotDir);
    // Comes after the fixtures are final, as their number bounds the indices: with 4 fixtures
    // "0,3" is accepted and "4" fails.
    for (const auto &[option, set] : {std::pair {&muteStatus, &config.muteStatus},
             std::pair {&mutePresence, &config.mutePresence}}) {
        if (!parser.isSet(*option))
            continue;
        const auto indices = parseIndexList(parser.value(*option), int(fixtures.size()));
        if (!indices)
            return fail(u"--%1 must list fixture indices from 0 to %2 (e.g. 0,3,5-7)"_s
                            .arg(option->names().first())
                            .arg(fixtures.size() - 1));
        *set = *indices;
    }
    config.json = parser.isSet(json);
    result.config = config;
    return result;
}
