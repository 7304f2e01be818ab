#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

/// The user's persistent choices: the protocol's Ethernet interface, the primary and secondary
/// video source, whether to look for updates at start-up, and the addresses of the update
/// service and the support page. Values go straight to the platform's native per-user store,
/// located by the application identity set before the first use; nothing is cached here.
///
/// One per process (instance()); lives in the main thread.
class Settings : public QObject
{
    Q_OBJECT

public:
    /// Built-in defaults of the two addresses; a stored value replaces them.
    static constexpr auto kDefaultUpdateServiceUrl = "https://updates.example.com";
    static constexpr auto kDefaultSupportPageUrl = "https://support.example.com/vendrel";

    explicit Settings(QObject *parent = nullptr);
    ~Settings() override;

    static Settings *instance();

    Q_INVOKABLE QVariant getValue(const QString &key, const QVariant &defaultValue) const;
    Q_INVOKABLE QVariant getValue(const QString &key) const;
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);
    Q_INVOKABLE void sync();

    Q_INVOKABLE void setEthernetInterface(const QString &value);
    Q_INVOKABLE QString getEthernetInterface() const;
    Q_INVOKABLE void setPrimarySource(const QString &value);
    Q_INVOKABLE QString getPrimarySource() const;
    Q_INVOKABLE void setSecondarySource(const QString &value);
    Q_INVOKABLE QString getSecondarySource() const;
    Q_INVOKABLE void setCheckForUpdates(bool value);
    /// Emits checkForUpdatesUndefined() on every call while the choice was never stored.
    Q_INVOKABLE bool getCheckForUpdates();

    /// Scheme, host and optional port of the update service, e.g. "https://updates.example.com".
    Q_INVOKABLE void setUpdateServiceUrl(const QString &value);
    Q_INVOKABLE QString getUpdateServiceUrl() const;
    Q_INVOKABLE void setSupportPageUrl(const QString &value);
    Q_INVOKABLE QString getSupportPageUrl() const;
    /// The media files and streams chosen last, most recent first (stored forms).
    Q_INVOKABLE void setRecentMediaSources(const QStringList &value);
    Q_INVOKABLE QStringList getRecentMediaSources() const;

Q_SIGNALS:
    void settingChanged(const QString &key, const QVariant &value);
    void checkForUpdatesUndefined();

private:
    QString stringOrDefault(const QString &key, const char *defaultValue) const;

    QSettings m_settings;
};
