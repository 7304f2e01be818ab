#pragma once

#include <QString>
#include <QUrl>

#include <libtez/tez_export.h>

/// The stored form of a source that is not a network video runtime source: a media file
/// ("file:///absolute/path.mkv"), a capture device ("camera:<device id>"), a screen
/// ("screen:<screen name>") or a network stream (its URL: rtsp, srt, udp, rtp, http, https).
/// Runtime source names ("HOST (NAME)") parse as nothing and stay as they are.
class TEZ_EXPORT MediaSourceUrl
{
public:
    enum class Kind {
        None,
        File,
        Stream,
        Camera,
        Screen,
    };

    MediaSourceUrl() = default;

    /// The source stored as text; Kind::None for anything that is not one of the forms above.
    [[nodiscard]] static MediaSourceUrl parse(const QString &text);
    /// True when text is the stored form of a media source.
    [[nodiscard]] static bool isMediaSource(const QString &text);

    [[nodiscard]] static QString fromFile(const QString &absolutePath);
    [[nodiscard]] static QString fromCamera(const QByteArray &deviceId);
    [[nodiscard]] static QString fromScreen(const QString &screenName);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isValid() const { return m_kind != Kind::None; }
    /// File and Stream: what the player opens.
    [[nodiscard]] QUrl url() const { return m_url; }
    /// Camera: the device id; Screen: the screen name.
    [[nodiscard]] QString name() const { return m_name; }

    friend bool operator==(const MediaSourceUrl &, const MediaSourceUrl &) = default;

private:
    Kind m_kind = Kind::None;
    QUrl m_url;
    QString m_name;
};
