#include "settings.h"

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace {

const auto kEthernetInterface = u"ethernetInterface"_s;
const auto kPrimarySource = u"primarySource"_s;
const auto kSecondarySource = u"secondarySource"_s;
const auto kCheckForUpdates = u"checkForUpdates"_s;
const auto kUpdateServiceUrl = u"updateServiceUrl"_s;
const auto kSupportPageUrl = u"supportPageUrl"_s;
const auto kRecentMediaSources = u"recentMediaSources"_s;

// The store's diagnostics go to Qt's default category.
const QLoggingCategory &lcDefault()
{
    return *QLoggingCategory::defaultCategory();
}

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
    , m_settings(QSettings::UserScope)
{
}

Settings::~Settings()
{
    m_settings.sync();
}

Settings *Settings::instance()
{
    static Settings settings;
    return &settings;
}

QVariant Settings::getValue(const QString &key, const QVariant &defaultValue) const
{
    return m_settings.value(key, defaultValue);
}

QVariant Settings::getValue(const QString &key) const
{
    return m_settings.value(key);
}

void Settings::setValue(const QString &key, const QVariant &value)
{
    m_settings.setValue(key, value);
    Q_EMIT settingChanged(key, value);
}

void Settings::sync()
{
    m_settings.sync();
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
    return m_settings.value(kEthernetInterface).toString();
}

void Settings::setPrimarySource(const QString &value)
{
    setValue(kPrimarySource, value);
}

QString Settings::getPrimarySource() const
{
    return m_settings.value(kPrimarySource).toString();
}

void Settings::setSecondarySource(const QString &value)
{
    setValue(kSecondarySource, value);
}

QString Settings::getSecondarySource() const
{
    return m_settings.value(kSecondarySource).toString();
}

void Settings::setCheckForUpdates(bool value)
{
    setValue(kCheckForUpdates, value);
}

bool Settings::getCheckForUpdates()
{
    if (!m_settings.contains(kCheckForUpdates))
        Q_EMIT checkForUpdatesUndefined();
    return m_settings.value(kCheckForUpdates, u"false"_s).toBool();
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

void Settings::setRecentMediaSources(const QStringList &value)
{
    setValue(kRecentMediaSources, value);
}

QStringList Settings::getRecentMediaSources() const
{
    return m_settings.value(kRecentMediaSources).toStringList();
}

QString Settings::stringOrDefault(const QString &key, const char *defaultValue) const
{
    const QString value = m_settings.value(key).toString();
    return value.isEmpty() ? QString::fromLatin1(defaultValue) : value;
}
