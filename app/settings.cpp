/*
 * Holds the application's settings in a QSettings store, with a layer of values above it that last
 * for this run only. read() consults that layer first, while setValue() removes the key from it,
 * writes the store through and announces the change. The typed getters turn stored text into
 * checked values and fall back to a default, logging an unusable value once per key.
 * setStoreFile() has to come before the first instance(), which fixes the store for the rest of
 * the run.
 */
#include "settings.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <memory>
#include <optional>

#include <libtez/output/fixturepool.h>

#include "app/qmlsingleton.h"
#include "app/showcontrol/videolossoutputs.h"

using namespace Qt::StringLiterals;

namespace {

// These are the names under which values lie in users' stores; after a rename, a value saved under
// the old name is no longer found.
const auto kEthernetInterface = QString::fromLatin1(Settings::kEthernetInterfaceKey);
const auto kPrimarySource = QString::fromLatin1(Settings::kPrimarySourceKey);
const auto kSecondarySource = QString::fromLatin1(Settings::kSecondarySourceKey);
const auto kCheckForUpdates = u"checkForUpdates"_s;
const auto kUpdateServiceUrl = u"updateServiceUrl"_s;
const auto kSupportPageUrl = u"supportPageUrl"_s;
const auto kLogFilesKept = u"logFilesKept"_s;
const auto kLogDaysKept = u"logDaysKept"_s;
const auto kMaximumFixtureCount = u"maximumFixtureCount"_s;
const auto kMaximumFixtureCreationsPerSecond = u"maximumFixtureCreationsPerSecond"_s;

Q_STATIC_LOGGING_CATEGORY(lcSettings, "app.settings")
const auto kRecentMediaSources = u"recentMediaSources"_s;
const auto kPalette = u"palette"_s;
const auto kStartBlackedOut = u"startBlackedOut"_s;

// The store's diagnostics go to Qt's default category.
const QLoggingCategory &lcDefault()
{
    return *QLoggingCategory::defaultCategory();
}

// A bool as the native stores keep it (a bool) or as a text store keeps it ("true", "false",
// and the numbers 1 and 0); nothing for anything else, such as "perhaps".
std::optional<bool> readBool(const QVariant &value)
{
    // Native stores can return a real bool; an INI file returns text, which is handled below.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // Trimming and lower-casing let a hand-edited " True " count as true, and a stored number 1
    // becomes "1". An invalid variant becomes empty text and so yields nothing.
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true"_s || text == u"1"_s)
        return true;
    if (text == u"false"_s || text == u"0"_s)
        return false;
    return std::nullopt;
}

} // namespace

// QSettings takes the organisation and application names from QCoreApplication here, so they must
// be set before construction.
Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_settings(QSettings::UserScope)
{
}

// An INI file does not keep the type of simple values: a saved true or 30 is read back from disk
// as text, which is why the getters parse strings.
Settings::Settings(const QString &file, QObject *parent)
    : QObject(parent), m_settings(file, QSettings::IniFormat)
{
}

Settings::~Settings()
{
    m_settings.sync();
}

namespace {

// A static inside a function is built on first use, so the path can be set or read regardless of
// the order in which static objects are initialised.
QString &storeFile()
{
    static QString file;
    return file;
}

} // namespace

// Takes effect only before the first call of instance(); afterwards the path changes here, but the
// existing object keeps its store. An empty path selects the per-user store.
void Settings::setStoreFile(const QString &path)
{
    storeFile() = path;
}

Settings *Settings::instance()
{
    // Initialised once, even if several threads arrive together. The object has no QObject parent,
    // so the unique_ptr is its sole owner and destroys it at program exit.
    static const std::unique_ptr<Settings> settings = storeFile().isEmpty()
            ? std::make_unique<Settings>()
            : std::make_unique<Settings>(storeFile(), nullptr);
    return settings.get();
}

Settings *SettingsSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<Settings, SettingsSingleton>::create(engine);
}

QVariant Settings::read(const QString &key, const QVariant &defaultValue) const
{
    // With 30 in the store and 5 set for the run, this returns 5 until setValue() removes the
    // override. The default applies only when neither place has the key.
    const auto run = m_runValues.constFind(key);
    return run != m_runValues.cend() ? *run : m_settings.value(key, defaultValue);
}

// Leaves the store untouched, so the value is gone at the next start; listeners get the same
// signal as for a saved change.
void Settings::setValueForRun(const QString &key, const QVariant &value)
{
    m_runValues.insert(key, value);
    Q_EMIT settingChanged(key, value);
}

// Looks at the store alone: a key set only for this run counts as not stored.
bool Settings::isStored(const QString &key) const
{
    return m_settings.contains(key);
}

QString Settings::storeLocation() const
{
    // For the native format on Windows this is a registry path, not a file name.
    return m_settings.fileName();
}

QVariant Settings::getValue(const QString &key, const QVariant &defaultValue) const
{
    return read(key, defaultValue);
}

QVariant Settings::getValue(const QString &key) const
{
    return read(key);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    // An override left in place would keep hiding the newly saved value from read().
    m_runValues.remove(key);
    m_settings.setValue(key, value);
    // Written through at once, so that a store that cannot be written shows now.
    m_settings.sync();
    checkWritten();
    // Emitted even if the write failed or the value is the same as before, and only after the
    // override is gone, so a slot that reads the key back gets the new value.
    Q_EMIT settingChanged(key, value);
}

// Besides writing pending changes, QSettings also picks up here what other processes have changed
// in the store.
void Settings::sync()
{
    m_settings.sync();
    checkWritten();
    qCDebug(lcDefault) << m_settings.fileName();
    qCDebug(lcDefault) << QCoreApplication::applicationName();
    qCDebug(lcDefault) << QCoreApplication::organizationName();
}

void Settings::setEthernetInterface(const QString &value)
{
    setValue(kEthernetInterface, value);
}

QString Settings::getEthernetInterface() const
{
    return read(kEthernetInterface).toString();
}

void Settings::setPrimarySource(const QString &value)
{
    setValue(kPrimarySource, value);
}

QString Settings::getPrimarySource() const
{
    return read(kPrimarySource).toString();
}

void Settings::setSecondarySource(const QString &value)
{
    setValue(kSecondarySource, value);
}

QString Settings::getSecondarySource() const
{
    return read(kSecondarySource).toString();
}

void Settings::setCheckForUpdates(bool value)
{
    setValue(kCheckForUpdates, value);
}

bool Settings::getCheckForUpdates()
{
    // Tells "never decided" apart from a stored false: only the former emits the signal. A value
    // set for the run counts as a decision too.
    if (!m_runValues.contains(kCheckForUpdates) && !m_settings.contains(kCheckForUpdates)) {
        Q_EMIT checkForUpdatesUndefined();
        return false;
    }
    const QVariant value = read(kCheckForUpdates);
    const std::optional<bool> choice = readBool(value);
    // A value such as "perhaps" counts as false and is logged, but does not emit
    // checkForUpdatesUndefined().
    if (!choice)
        reportUnreadable(kCheckForUpdates, value, false);
    return choice.value_or(false);
}

void Settings::setUpdateServiceUrl(const QString &value)
{
    setValue(kUpdateServiceUrl, value);
}

QString Settings::getUpdateServiceUrl() const
{
    return stringOrDefault(kUpdateServiceUrl, kDefaultUpdateServiceUrl);
}

void Settings::setSupportPageUrl(const QString &value)
{
    setValue(kSupportPageUrl, value);
}

QString Settings::getSupportPageUrl() const
{
    return stringOrDefault(kSupportPageUrl, kDefaultSupportPageUrl);
}

int Settings::getLogFilesKept() const
{
    return positiveIntOrDefault(kLogFilesKept, kDefaultLogFilesKept);
}

int Settings::getLogDaysKept() const
{
    return positiveIntOrDefault(kLogDaysKept, kDefaultLogDaysKept);
}

int Settings::getMaximumFixtureCount() const
{
    return positiveIntOrDefault(kMaximumFixtureCount, FixturePool::kDefaultMaximumFixtureCount);
}

int Settings::getMaximumFixtureCreationsPerSecond() const
{
    return positiveIntOrDefault(kMaximumFixtureCreationsPerSecond,
                                FixturePool::kDefaultMaximumCreationsPerSecond);
}

// Accepts whole numbers from 1 up: " 30 " gives 30, whereas "0", "-5", "2.5" or a number too large
// for int is reported and replaced by the default. A missing key gives the default without a
// warning.
int Settings::positiveIntOrDefault(const QString &key, int defaultValue) const
{
    const QVariant value = read(key);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    if (ok && number >= 1)
        return number;
    reportUnreadable(key, value, defaultValue);
    return defaultValue;
}

// Getters may run often, so a key is reported only the first time in the life of this object, even
// if its value changes to another unusable one later.
void Settings::reportUnreadable(const QString &key, const QVariant &value,
                                const QVariant &defaultValue) const
{
    if (m_unreadableReported.contains(key))
        return;
    m_unreadableReported.insert(key);
    qCWarning(lcSettings) << "setting" << key << "has the unusable value" << value.toString()
                          << "- using its default" << defaultValue.toString();
}

void Settings::checkWritten()
{
    // Once a failure has been recorded, later ones return here, so the warning and the signal do
    // not repeat with every setValue().
    if (m_settings.status() == QSettings::NoError || !m_writeFailure.isEmpty())
        return;
    // Set before the signal goes out, so that a slot reading the failure already finds the file
    // name.
    m_writeFailure = m_settings.fileName();
    qCWarning(lcSettings) << "cannot write the settings store" << m_writeFailure
                          << (m_settings.status() == QSettings::AccessError ? "(access error)"
                                                                            : "(format error)");
    Q_EMIT writeFailureChanged();
}

void Settings::setRecentMediaSources(const QStringList &value)
{
    setValue(kRecentMediaSources, value);
}

QStringList Settings::getRecentMediaSources() const
{
    // A list with one entry can come back from an INI file as a plain string; toStringList() turns
    // it into a list of one again.
    return read(kRecentMediaSources).toStringList();
}

void Settings::setVideoLossOutput(const QString &value)
{
    setValue(QString::fromLatin1(kVideoLossOutputKey), value);
}

QString Settings::getVideoLossOutput() const
{
    return choiceOrDefault(QString::fromLatin1(kVideoLossOutputKey), VideoLossOutputs::names());
}

void Settings::setPalette(const QString &value)
{
    setValue(kPalette, value);
}

QString Settings::getPalette() const
{
    // The order matters: the first entry is what choiceOrDefault() falls back to.
    return choiceOrDefault(kPalette, { u"system"_s, u"light"_s, u"dark"_s });
}

// The choices must not be empty, since the first is the default, and must be in lower case, since
// the stored text is lowered before the comparison: " Dark " matches "dark". An unknown word is
// reported, a missing key is not.
QString Settings::choiceOrDefault(const QString &key, const QStringList &choices) const
{
    const QVariant value = m_settings.value(key);
    if (!value.isValid())
        return choices.constFirst();
    const QString text = value.toString().trimmed().toLower();
    if (choices.contains(text))
        return text;
    reportUnreadable(key, value, choices.constFirst());
    return choices.constFirst();
}

// Empty text counts as not set, so saving an empty address brings the default back, without a
// warning.
QString Settings::stringOrDefault(const QString &key, const char *defaultValue) const
{
    const QString value = read(key).toString();
    return value.isEmpty() ? QString::fromLatin1(defaultValue) : value;
}

void Settings::setOscPort(int value)
{
    setValue(QLatin1StringView(kOscPortKey), value);
}

int Settings::getOscPort() const
{
    return portOrOff(QLatin1StringView(kOscPortKey));
}

void Settings::setHttpPort(int value)
{
    setValue(QLatin1StringView(kHttpPortKey), value);
}

int Settings::getHttpPort() const
{
    return portOrOff(QLatin1StringView(kHttpPortKey));
}

void Settings::setRemoteControlAddress(const QString &value)
{
    setValue(QLatin1StringView(kRemoteControlAddressKey), value);
}

QString Settings::getRemoteControlAddress() const
{
    return read(QLatin1StringView(kRemoteControlAddressKey)).toString();
}

void Settings::setRemoteControlHosts(const QStringList &value)
{
    setValue(QLatin1StringView(kRemoteControlHostsKey), value);
}

QStringList Settings::getRemoteControlHosts() const
{
    return read(QLatin1StringView(kRemoteControlHostsKey)).toStringList();
}

void Settings::setStartBlackedOut(bool value)
{
    setValue(kStartBlackedOut, value);
}

bool Settings::getStartBlackedOut() const
{
    const QVariant value = read(kStartBlackedOut);
    // An unset key has to leave here, because readBool() yields nothing for it and it would be
    // reported as unusable.
    if (!value.isValid())
        return false;
    const std::optional<bool> choice = readBool(value);
    if (!choice)
        reportUnreadable(kStartBlackedOut, value, false);
    return choice.value_or(false);
}

// Kept in memory only, never in the store. The comparison keeps a repeated report of the same
// problem from emitting the signal again.
void Settings::setRemoteControlProblem(const QString &problem)
{
    if (problem == m_remoteControlProblem)
        return;
    m_remoteControlProblem = problem;
    Q_EMIT remoteControlProblemChanged();
}

// Unlike positiveIntOrDefault(), this takes 0 as a proper value, the one that means off. "8000"
// gives 8000; "65536", "-1" or "abc" is reported and read as 0, as is a missing key, though
// without a warning.
int Settings::portOrOff(const QString &key) const
{
    const QVariant value = read(key);
    if (!value.isValid())
        return 0;
    bool ok = false;
    const int port = value.toString().trimmed().toInt(&ok);
    if (ok && port >= 0 && port <= 65535)
        return port;
    reportUnreadable(key, value, 0);
    return 0;
}
