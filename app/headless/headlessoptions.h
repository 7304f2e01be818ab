#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The command line of the headless controller. Every option but --settings and --help stands
/// for a setting of the store and overrides it for this run only; --help lists them with their
/// keys.
struct HeadlessOptions
{
    /// An option given: the setting's key and the value for this run.
    struct Override
    {
        QString key;
        QString value;

        friend bool operator==(const Override &, const Override &) = default;
    };

    QString settingsFile; ///< empty: the per-user store the window uses
    QList<Override> overrides;
    bool help = false;

    /// The options from arguments (the program's name first); nothing, with error set, when
    /// they cannot be read: an unknown option, a missing value, a port that is not one, a
    /// positional argument.
    [[nodiscard]] static std::optional<HeadlessOptions> parse(const QStringList &arguments,
                                                              QString *error);
    /// The text of --help.
    [[nodiscard]] static QString helpText();
};
