/*
 * Turns the stored text of a source into a kind plus a URL or a name, and builds such text for
 * files, cameras and screens. parse() tests the two prefixes first, then the URL forms; whatever
 * fits neither keeps Kind::None, which isMediaSource() reports as false. The building functions
 * check nothing, so an empty camera id gives text that parse() rejects.
 */
#include "mediasourceurl.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString kCameraPrefix = u"camera:"_s;
const QString kScreenPrefix = u"screen:"_s;

bool isStreamScheme(const QString &scheme)
{
    static const QStringList schemes { u"rtsp"_s, u"rtsps"_s, u"srt"_s,  u"udp"_s,
                                       u"rtp"_s,  u"http"_s,  u"https"_s };
    return schemes.contains(scheme);
}

} // namespace

MediaSourceUrl MediaSourceUrl::parse(const QString &text)
{
    MediaSourceUrl source;
    // Tested before the URL check, so a device id that itself contains "://" still parses as a
    // camera.
    if (text.startsWith(kCameraPrefix)) {
        source.m_name = text.mid(kCameraPrefix.size());
        if (!source.m_name.isEmpty())
            source.m_kind = Kind::Camera;
        return source;
    }
    if (text.startsWith(kScreenPrefix)) {
        source.m_name = text.mid(kScreenPrefix.size());
        if (!source.m_name.isEmpty())
            source.m_kind = Kind::Screen;
        return source;
    }
    // Only "scheme://" forms: a runtime source name may contain a colon, never "://".
    if (!text.contains(u"://"_s))
        return source;
    const QUrl url(text);
    if (!url.isValid())
        return source;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file"_s && url.isLocalFile() && !url.toLocalFile().isEmpty()) {
        source.m_kind = Kind::File;
        source.m_url = url;
    } else if (isStreamScheme(scheme) && !url.host().isEmpty()) {
        source.m_kind = Kind::Stream;
        source.m_url = url;
    }
    return source;
}

bool MediaSourceUrl::isMediaSource(const QString &text)
{
    return parse(text).isValid();
}

QString MediaSourceUrl::fromFile(const QString &absolutePath)
{
    return QUrl::fromLocalFile(absolutePath).toString();
}

QString MediaSourceUrl::fromCamera(const QByteArray &deviceId)
{
    return kCameraPrefix + QString::fromUtf8(deviceId);
}

QString MediaSourceUrl::fromScreen(const QString &screenName)
{
    return kScreenPrefix + screenName;
}
