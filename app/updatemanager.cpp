#include "updatemanager.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <tuple>

#include "app/qmlsingleton.h"
#include "settings.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcUpdateManager, "app.updatemanager")

namespace {

// How long a check waits for the service's answer before it counts as failed.
constexpr int kRequestTimeoutMs = 10000;

QUrl serviceUrl(const char *path)
{
    // A base written without a scheme ("updates.my-site.test:8080") would otherwise read as a
    // scheme of its own or a relative path.
    static const QRegularExpression scheme(u"^[A-Za-z][A-Za-z0-9+.-]*://"_s);
    QString base = Settings::instance()->getUpdateServiceUrl().trimmed();
    if (!scheme.match(base).hasMatch())
        base.prepend(u"https://"_s);
    QUrl url(base);
    url.setPath(QString::fromLatin1(path));
    return url;
}

} // namespace

const UpdateManager::Version UpdateManager::s_appVersion =
        UpdateManager::parseVersion(QString::fromLatin1(UpdateManager::kAppVersionString));

UpdateManager::UpdateManager(QObject *parent)
    : QObject(parent)
{
    if (!s_appVersion.valid)
        qCWarning(lcUpdateManager) << "Invalid application version string: " << kAppVersionString;
}

UpdateManager *UpdateManager::instance()
{
    static UpdateManager manager;
    return &manager;
}

UpdateManager *UpdateManagerSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<UpdateManager, UpdateManagerSingleton>::create(engine);
}

UpdateManager::Version UpdateManager::parseVersion(const QString &text)
{
    static const QRegularExpression pattern(u"^(\\d+)\\.(\\d+)\\.(\\d+)(-.*)?$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    Version version;
    // A number that does not fit an int reads as 0.
    version.major = match.captured(1).toInt();
    version.minor = match.captured(2).toInt();
    version.patch = match.captured(3).toInt();
    version.suffix = match.captured(4);
    version.isAlpha = version.suffix.contains(u"alpha"_s, Qt::CaseInsensitive);
    version.isReleaseCandidate = version.suffix.contains(u"rc"_s, Qt::CaseInsensitive);
    version.valid = true;
    return version;
}

bool UpdateManager::isUpdate(const Version &remote, const Version &current)
{
    const auto remoteNumbers = std::tie(remote.major, remote.minor, remote.patch);
    const auto currentNumbers = std::tie(current.major, current.minor, current.patch);
    if (remoteNumbers != currentNumbers)
        return remoteNumbers > currentNumbers;
    return current.isAlpha && !remote.isAlpha;
}

QUrl UpdateManager::versionUrl()
{
    return serviceUrl(kVersionPath);
}

QUrl UpdateManager::downloadUrl()
{
    return serviceUrl(kDownloadPath);
}

void UpdateManager::runAutoCheck()
{
    if (Settings::instance()->getCheckForUpdates())
        checkForUpdates(false);
}

void UpdateManager::checkForUpdates()
{
    checkForUpdates(false);
}

void UpdateManager::checkForUpdates(bool manualCheck)
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkRequest request(versionUrl());
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // The reply is the context: this handler sees this check's reply only, once.
    connect(reply, &QNetworkReply::finished, reply, [this, reply, manualCheck] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            const QString error = reply->errorString();
            qCWarning(lcUpdateManager) << "Update check failed!" << error;
            if (manualCheck)
                Q_EMIT updateCheckFailed(error);
            return;
        }
        // Line ends of any kind around the version are not part of it.
        const QString remoteText = QString::fromUtf8(reply->readAll()).trimmed();
        const Version remote = parseVersion(remoteText);
        if (!remote.valid) {
            qCWarning(lcUpdateManager) << "Remote version is invalid";
            // Asked for by the user: an answer that cannot be read (a portal's page, say) must
            // not look like silence.
            if (manualCheck)
                Q_EMIT updateCheckFailed(tr("the update service's answer is not a version"));
            return;
        }
        if (isUpdate(remote, s_appVersion)) {
            qCInfo(lcUpdateManager) << "Update available:" << remoteText;
            Q_EMIT updateAvailable(remoteText);
        } else {
            qCInfo(lcUpdateManager) << "No update available.";
            if (manualCheck)
                Q_EMIT noUpdateAvailable();
        }
    });
}

void UpdateManager::startUpdate()
{
    QDesktopServices::openUrl(downloadUrl());
}
