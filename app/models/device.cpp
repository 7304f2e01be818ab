#include "device.h"

#include "layoutfile.h"

using namespace Qt::StringLiterals;

namespace {

// Stores value and reports whether it changed, for the setters that notify only on change.
template<typename T>
bool assign(T &member, const T &value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

Device::Device(quint64 id, const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_deviceId(id)
    , m_mac(u"00:00:00:00:00:00"_s)
    , m_ip(u"0.0.0.0"_s)
    , m_lastSeen(QDateTime::currentDateTime())
    , m_deviceModel(u"Unknown"_s)
{
}

void Device::setDeviceEnabled(bool value)
{
    if (assign(m_deviceEnabled, value))
        Q_EMIT deviceEnabledChanged();
}

void Device::setName(const QString &value)
{
    if (assign(m_name, value))
        Q_EMIT nameChanged();
}

void Device::setDeviceId(quint64 value)
{
    if (assign(m_deviceId, value))
        Q_EMIT deviceIdChanged();
}

void Device::setMac(const QString &value)
{
    if (assign(m_mac, value))
        Q_EMIT macChanged();
}

void Device::setIp(const QString &value)
{
    if (assign(m_ip, value))
        Q_EMIT ipChanged();
}

void Device::setResolution(QSize value)
{
    if (assign(m_resolution, value))
        Q_EMIT resolutionChanged();
    if (assign(m_outerProportions, value + QSize(kBorder, kBorder)))
        Q_EMIT proportionsChanged();
}

void Device::setOuterProportions(QSize value)
{
    if (assign(m_outerProportions, value))
        Q_EMIT proportionsChanged();
    setResolution(value - QSize(kBorder, kBorder));
}

void Device::setCoordinates(QPoint value)
{
    if (assign(m_appSettings.position, value))
        Q_EMIT coordinatesChanged();
}

void Device::setZoom(float value)
{
    if (assign(m_appSettings.zoom, value))
        Q_EMIT zoomChanged();
}

void Device::setRotation(float value)
{
    if (assign(m_appSettings.rotation, value))
        Q_EMIT rotationChanged();
}

void Device::setLastSeen(const QDateTime &value)
{
    if (assign(m_lastSeen, value))
        Q_EMIT lastSeenChanged();
}

void Device::setLastSeenToCurrent()
{
    setLastSeen(QDateTime::currentDateTime());
}

void Device::setDeviceModel(const QString &value)
{
    if (assign(m_deviceModel, value))
        Q_EMIT deviceModelChanged();
}

void Device::setStreamIndex(int value)
{
    if (assign(m_streamIndex, value))
        Q_EMIT streamIndexChanged();
}

void Device::setLostPacketCount(int value)
{
    if (assign(m_lostPacketCount, value))
        Q_EMIT lostPacketCountChanged();
}

void Device::setLatencyAvgMs(float value)
{
    if (assign(m_latencyAvgMs, value))
        Q_EMIT latencyAvgMsChanged();
}

void Device::setLatencyVarMs(float value)
{
    if (assign(m_latencyVarMs, value))
        Q_EMIT latencyVarMsChanged();
}

void Device::setOnlineStatus(bool value)
{
    if (assign(m_online, value))
        Q_EMIT onlineStatusChanged();
}

void Device::setOsVersion(const QString &value)
{
    if (assign(m_osVersion, value))
        Q_EMIT osVersionChanged();
}

void Device::setSoftwareVersion(const QString &value)
{
    if (assign(m_softwareVersion, value))
        Q_EMIT softwareVersionChanged();
}

void Device::setHighlight(bool value)
{
    if (assign(m_highlighted, value))
        Q_EMIT highlightChanged();
}

void Device::setUseAppSettings(bool value)
{
    if (assign(m_useAppSettings, value))
        Q_EMIT useAppSettingsChanged();
}

void Device::setAddressConflict(bool value)
{
    if (assign(m_addressConflict, value))
        Q_EMIT addressConflictChanged();
}

void Device::setAppSettings(const FixtureSettings &value)
{
    if (assign(m_appSettings, value))
        Q_EMIT appSettingsChanged();
}

void Device::setFixtureSettings(const FixtureSettings &value)
{
    if (assign(m_fixtureSettings, value))
        Q_EMIT fixtureSettingsChanged();
}

void Device::setReportedSettings(const FixtureSettings &value)
{
    if (m_reportedSettings == value)
        return;
    const FixtureSettings previous = m_reportedSettings;
    m_reportedSettings = value;
    if (previous.position != value.position)
        Q_EMIT coordinatesChanged();
    if (previous.rotation != value.rotation)
        Q_EMIT rotationChanged();
    if (previous.zoom != value.zoom)
        Q_EMIT zoomChanged();
    Q_EMIT reportedSettingsChanged();
}

QString Device::deviceIdString() const
{
    return LayoutFile::idText(m_deviceId);
}
