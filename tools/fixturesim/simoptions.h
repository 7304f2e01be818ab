#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

#include "simconfig.h"

/// Turns the simulator's command line (and the layout file it may name) into a SimConfig.
/// Never exits the process: the caller prints the error or the help text.
class SimOptions
{
public:
    struct Result
    {
        std::optional<SimConfig> config; ///< set when the options are valid
        QString error; ///< set when they are not
        bool helpRequested = false;
        QString helpText;
    };

    [[nodiscard]] static Result parse(const QStringList &arguments);

    /// A layout file's fixtures over defaults (addresses, ids and so on from the command line).
    /// Fails with a message naming the fixture and the field.
    [[nodiscard]] static std::optional<QList<SimFixture>> parseLayout(
        QByteArrayView json, const SimFixture &defaults, QString *error);

    /// "3", "1,4" or "2-5,7": fixture indices; fails on anything else or indices >= count.
    [[nodiscard]] static std::optional<QSet<int>> parseIndexList(const QString &text, int count);
};
