#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace NdiStandin {

enum class Pattern { A, B, Motion };
enum class SourceState { Live, Stalled, Absent };

/// One source the stand-in plays: how finders list it and what its receivers get.
struct SourceConfig
{
    QString name;
    QString url;
    Pattern pattern = Pattern::A;
    int width = 1920;
    int height = 1080;
    double fps = 60.0;
    SourceState state = SourceState::Live;

    friend bool operator==(const SourceConfig &, const SourceConfig &) = default;
};

/// Largest frame side the stand-in accepts from its configuration, in pixels.
constexpr int kMaxSide = 8192;
constexpr double kMaxFps = 1000.0;

/// The sources played when no configuration file exists.
[[nodiscard]] QList<SourceConfig> defaultSources();

/// Parses the configuration file's JSON text:
/// {"sources": [{"name", "url", "pattern": "a"|"b"|"motion", "width", "height", "fps",
/// "state": "live"|"stalled"|"absent"}]}. Only "name" is required; the others default to the
/// values of SourceConfig. Returns nothing, with the reason in error, for anything else.
[[nodiscard]] std::optional<QList<SourceConfig>> parseSourceConfig(QByteArrayView json,
                                                                  QString *error = nullptr);

} // namespace NdiStandin
