#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

class QJSEngine;
class QQmlEngine;

/// The user's persistent choices: the protocol's Ethernet interface, the primary and secondary
/// video source, whether to look for updates at start-up, and the addresses of the update
/// service and the support page. Values go straight to the platform's native per-user store,
/// located by the application identity set before the first use; nothing is cached here.
/// Every write is flushed and checked: when the store cannot be written, writeFailure names
/// its file (once, and logged once) instead of the value pretending to be saved. A stored value
/// that cannot be read as its type counts as the key's default and is logged once per key.
///
/// One per process (instance()); lives in the main thread.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString writeFailure READ writeFailure NOTIFY writeFailureChanged)
    Q_PROPERTY(QString remoteControlProblem READ remoteControlProblem NOTIFY
                       remoteControlProblemChanged)

public:
    /// Built-in defaults of the two addresses; a stored value replaces them.
    static constexpr auto kDefaultUpdateServiceUrl = "https://updates.example.com";
    static constexpr auto kDefaultSupportPageUrl = "https://support.example.com/vendrel";
    /// How many log files of earlier runs are kept, newest first, and for how many days.
    static constexpr int kDefaultLogFilesKept = 50;
    static constexpr int kDefaultLogDaysKept = 30;
    /// The keys of the protocol's interface and the two video sources.
    static constexpr auto kEthernetInterfaceKey = "ethernetInterface";
    static constexpr auto kPrimarySourceKey = "primarySource";
    static constexpr auto kSecondarySourceKey = "secondarySource";
    /// What the fixtures get while no video source delivers (see VideoLossOutputs).
    static constexpr auto kVideoLossOutputKey = "videoLossOutput";
    /// The show control's keys, for those that follow their changes.
    static constexpr auto kOscPortKey = "oscPort";
    static constexpr auto kHttpPortKey = "httpPort";
    static constexpr auto kRemoteControlAddressKey = "remoteControlAddress";
    static constexpr auto kRemoteControlHostsKey = "remoteControlHosts";

    /// The platform's native per-user store.
    explicit Settings(QObject *parent = nullptr);
    /// An INI file of the caller's choice.
    Settings(const QString &file, QObject *parent);
    ~Settings() override;

    /// Makes instance() use the INI file at path instead of the native per-user store; call
    /// before the first instance().
    static void setStoreFile(const QString &path);
    static Settings *instance();

    /// Gives key a value for this run only: reads see it and the store keeps its own, until the
    /// key is written. Emits settingChanged().
    void setValueForRun(const QString &key, const QVariant &value);
    /// Whether the store itself holds key (a value for the run aside).
    [[nodiscard]] bool isStored(const QString &key) const;
    /// The store's file (or, on macOS, its preferences domain's file).
    [[nodiscard]] QString storeLocation() const;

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
    /// What the fixtures get while no video source delivers: "hold" (they keep the last frame,
    /// the default), "black" or "test" (the test pattern). Anything else stored counts as
    /// "hold".
    Q_INVOKABLE void setVideoLossOutput(const QString &value);
    Q_INVOKABLE QString getVideoLossOutput() const;
    /// The palette chosen in the preferences: "light" or "dark"; "system" (the default) follows
    /// the system's colour scheme at start. Anything else stored counts as "system".
    Q_INVOKABLE void setPalette(const QString &value);
    Q_INVOKABLE QString getPalette() const;

    /// The show control: UDP port for OSC and TCP port for HTTP (0, the default, is off; a
    /// value outside 0 to 65535 counts as 0), the address to listen on (empty: every address),
    /// the hosts that may control (addresses and CIDR ranges; empty: any), and whether the
    /// output starts blacked out.
    Q_INVOKABLE void setOscPort(int value);
    Q_INVOKABLE int getOscPort() const;
    Q_INVOKABLE void setHttpPort(int value);
    Q_INVOKABLE int getHttpPort() const;
    Q_INVOKABLE void setRemoteControlAddress(const QString &value);
    Q_INVOKABLE QString getRemoteControlAddress() const;
    Q_INVOKABLE void setRemoteControlHosts(const QStringList &value);
    Q_INVOKABLE QStringList getRemoteControlHosts() const;
    Q_INVOKABLE void setStartBlackedOut(bool value);
    Q_INVOKABLE bool getStartBlackedOut() const;

    /// What keeps the show control from working as set (a port that cannot be had, a host
    /// list that cannot be read), empty while nothing does. Set by the show control; not
    /// stored.
    [[nodiscard]] QString remoteControlProblem() const { return m_remoteControlProblem; }
    void setRemoteControlProblem(const QString &problem);

    /// At least 1; anything else stored counts as the default.
    [[nodiscard]] int getLogFilesKept() const;
    [[nodiscard]] int getLogDaysKept() const;
    /// The library's bounds on known fixtures and on new ones per second (at least 1; anything
    /// else stored counts as the library's default).
    [[nodiscard]] int getMaximumFixtureCount() const;
    [[nodiscard]] int getMaximumFixtureCreationsPerSecond() const;

    /// The store's file when a write to it failed, empty while every write succeeded.
    [[nodiscard]] QString writeFailure() const { return m_writeFailure; }

Q_SIGNALS:
    void settingChanged(const QString &key, const QVariant &value);
    void checkForUpdatesUndefined();
    void writeFailureChanged();
    void remoteControlProblemChanged();

private:
    QVariant read(const QString &key, const QVariant &defaultValue = {}) const;
    QString stringOrDefault(const QString &key, const char *defaultValue) const;
    /// The stored value when it is one of choices (case and blanks aside), else the first.
    QString choiceOrDefault(const QString &key, const QStringList &choices) const;
    int positiveIntOrDefault(const QString &key, int defaultValue) const;
    int portOrOff(const QString &key) const;
    void reportUnreadable(const QString &key, const QVariant &value,
                          const QVariant &defaultValue) const;
    void checkWritten();

    QSettings m_settings;
    QHash<QString, QVariant> m_runValues;
    QString m_writeFailure;
    QString m_remoteControlProblem;
    mutable QSet<QString> m_unreadableReported;
};

/// Settings::instance() as the QML singleton "Settings". A foreign type, so that the engine takes
/// the application's object (QmlSingleton) instead of making one of its own.
struct SettingsSingleton
{
    Q_GADGET
    QML_FOREIGN(Settings)
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON

public:
    static Settings *create(QQmlEngine *, QJSEngine *engine);
};
