/*
 * Turns the command line into a settings file, a help flag and a list of overrides, without
 * touching the settings store itself. The table kSettingOptions drives both the registration of
 * the options and the reading of their values. parse() and helpText() share setUp(), so the help
 * lists exactly the options that are accepted. Reading stops at the first problem and leaves its
 * text in error.
 */
#include "headlessoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <array>

#include "app/settings.h"

using namespace Qt::StringLiterals;

namespace {

// One row per option that overrides a setting: name is what the user types after the dashes, key
// the setting it replaces. isPort turns on the range check in parse(); without it a value is taken
// as it stands.
struct SettingOption
{
    const char *name;
    const char *key;
    const char *valueName;
    const char *description;
    bool isPort;
};

// A new row is enough for a new option: setUp() registers it and parse() reads it. The order here
// is also the order of the overrides.
constexpr std::array kSettingOptions {
    SettingOption { "interface", Settings::kEthernetInterfaceKey, "name",
                    "The network interface of the fixtures and the other controllers", false },
    SettingOption { "primary", Settings::kPrimarySourceKey, "source",
                    "The primary video source: a runtime source's name, file:///path, "
                    "camera:<id> or a stream URL",
                    false },
    SettingOption { "secondary", Settings::kSecondarySourceKey, "source",
                    "The secondary video source, in the same forms", false },
    SettingOption { "osc-port", Settings::kOscPortKey, "port",
                    "The UDP port of the show control's OSC; 0 is off", true },
    SettingOption { "http-port", Settings::kHttpPortKey, "port",
                    "The TCP port of the show control's HTTP interface, web panel and metrics; "
                    "0 is off",
                    true },
};

QCommandLineOption settingsOption()
{
    return QCommandLineOption(
            u"settings"_s,
            u"Read and write the settings in this INI file instead of the per-user store."_s,
            u"file"_s);
}

QCommandLineOption optionFor(const SettingOption &option)
{
    // The value name is what makes the option take a value; with an empty one the parser would
    // treat it as a plain switch.
    return QCommandLineOption(QString::fromLatin1(option.name),
                              u"%1 (setting %2)."_s.arg(QString::fromLatin1(option.description),
                                                       QString::fromLatin1(option.key)),
                              QString::fromLatin1(option.valueName));
}

void setUp(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
            u"Runs the Vendrel controller without a window: the same settings, layout, show "
            u"control and log as the window's program. Each option below but --settings "
            u"overrides the setting it names for this run only."_s);
    parser.addHelpOption();
    parser.addOption(settingsOption());
    for (const SettingOption &option : kSettingOptions)
        parser.addOption(optionFor(option));
}

} // namespace

std::optional<HeadlessOptions> HeadlessOptions::parse(const QStringList &arguments,
                                                       QString *error)
{
    QCommandLineParser parser;
    setUp(parser);
    // parse() rather than process(), which would print and exit by itself on an error or on
    // --help; here both are left to the caller.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = u"unexpected argument '%1'"_s.arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    HeadlessOptions options;
    // Only noted here; the values are still checked below, so --help together with a bad port is
    // reported as an error.
    options.help = parser.isSet(u"help"_s);
    options.settingsFile = parser.value(u"settings"_s);
    for (const SettingOption &option : kSettingOptions) {
        const QString name = QString::fromLatin1(option.name);
        // An option not given adds no override, so the stored value stays in force.
        if (!parser.isSet(name))
            continue;
        // For an option given twice this is the last value: --osc-port 8000 --osc-port 9000 gives
        // 9000.
        const QString value = parser.value(name);
        bool ok = false;
        const int port = value.toInt(&ok);
        // "0" and "65535" pass; "65536", "80a" and an empty value are refused. For the other
        // options a failed conversion means nothing, as with "eth0".
        if (option.isPort && (!ok || port < 0 || port > 65535)) {
            *error = u"--%1: '%2' is not a port (0 to 65535)"_s.arg(name, value);
            return std::nullopt;
        }
        // A port is handed on as the text typed, not as the number parsed above.
        options.overrides.append({ QString::fromLatin1(option.key), value });
    }
    return options;
}

QString HeadlessOptions::helpText()
{
    QCommandLineParser parser;
    setUp(parser);
    return parser.helpText();
}
