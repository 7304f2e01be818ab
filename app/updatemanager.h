#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

class QJSEngine;
class QNetworkAccessManager;
class QQmlEngine;

/// Asks the update service which version of the application is current, compares it with this
/// build's version and tells the user interface whether an update exists; opens the download
/// page in the user's browser on request. The service's address comes from Settings.
///
/// One per process (instance()); lives in the main thread. Checks may overlap: each reply is
/// handled once, by the check that sent it. A check waits at most 10 s for its answer. A manual
/// check reports every failure (no connection, an HTTP error, an answer that is not a version);
/// the automatic one only logs them.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    /// This build's version (set by the build from the product version), also the one the
    /// application object carries.
    static constexpr auto kAppVersionString = VENDREL_VERSION;
    static constexpr auto kVersionPath = "/api/v1/DOVuzuv/Vendrel/Version";
    static constexpr auto kDownloadPath = "/api/v1/DOVuzuv/Vendrel/Install-Mac";

    struct Version
    {
        int major = 0;
        int minor = 0;
        int patch = 0;
        bool isAlpha = false;
        bool isReleaseCandidate = false;
        QString suffix; ///< with its leading "-"
        bool valid = false;
    };

    static const Version s_appVersion;

    explicit UpdateManager(QObject *parent = nullptr);

    static UpdateManager *instance();

    /// "MAJOR.MINOR.PATCH" with an optional "-suffix"; anything else gives an invalid record.
    static Version parseVersion(const QString &text);
    /// Whether remote is newer than current: higher numbers, or the same numbers when current
    /// is an alpha and remote is not. The release-candidate flag does not count.
    static bool isUpdate(const Version &remote, const Version &current);

    /// The service's version and download addresses, from the settings.
    [[nodiscard]] static QUrl versionUrl();
    [[nodiscard]] static QUrl downloadUrl();

    Q_INVOKABLE void runAutoCheck();
    Q_INVOKABLE void checkForUpdates(bool manualCheck);
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void startUpdate();

Q_SIGNALS:
    void updateAvailable(const QString &version);
    void updateCheckFailed(const QString &error);
    void noUpdateAvailable();

private:
    QNetworkAccessManager *m_network = nullptr; // a child, made on the first check
};

/// UpdateManager::instance() as the QML singleton "UpdateManager". A foreign type, so that the
/// engine takes the application's object (QmlSingleton) instead of making one of its own.
struct UpdateManagerSingleton
{
    Q_GADGET
    QML_FOREIGN(UpdateManager)
    QML_NAMED_ELEMENT(UpdateManager)
    QML_SINGLETON

public:
    static UpdateManager *create(QQmlEngine *, QJSEngine *engine);
};
