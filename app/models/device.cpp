/*
 * Holds the state of one fixture and announces its changes. A setter compares, stores, then emits
 * the field's own notify signal followed by changed() with the matching Field; an equal value
 * emits nothing. The requested and the reported placement share the coordinate, zoom and rotation
 * signals, so a slot on these cannot tell which of the two moved. Resolution and outer proportions
 * are kept kBorder apart, whichever of the two is set. outsideFrame() derives its answer from the
 * reported placement whenever it is asked and stores nothing.
 */
#include "device.h"

#include <QRectF>
#include <QTransform>

#include "layoutfile.h"

using namespace Qt::StringLiterals;

namespace {

// Stores value and reports whether it changed, for the setters that notify only on change.
template<typename T>
bool assign(T &member, const T &value)
{
    // The member is replaced before the caller emits, so a slot that reads the property back gets
    // the new value. The early return on an equal value also ends loops in which two bound
    // properties set each other.
    if (member == value)
        return false;
    member = value;
    return true;
}

} // namespace

// A new device counts as online and seen just now, with stream index -1 until one is set. The
// model's addAbsentDevice overrides the online state and the time for a fixture it knows from the
// layout alone.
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

bool Device::outsideFrame(QSize frame) const
{
    // isEmpty() holds as soon as one side is zero or negative, which covers the invalid size too.
    if (frame.isEmpty())
        return false;
    // The pixels inside the outline's border, turned about their centre, as the preview draws
    // them.
    const QRectF pixels(QPointF(m_reportedSettings.position) + QPointF(kBorder / 2, kBorder / 2),
                        QSizeF(m_resolution));
    // Turning about the centre can push a fixture out although its position is inside. At (0, 0)
    // with 54 x 36 pixels the centre is (31, 22); turned by 90 degrees the pixels cover x 13 to 49
    // and y -5 to 49, so they stick out above the frame.
    const QPointF centre = pixels.center();
    const QRectF covered = QTransform()
                                   .translate(centre.x(), centre.y())
                                   .rotate(m_reportedSettings.rotation)
                                   .translate(-centre.x(), -centre.y())
                                   .mapRect(pixels);
    // A hundredth of a pixel of slack: a turned edge that lies on the frame's edge rounds to
    // either side of it.
    constexpr qreal kSlack = 0.01;
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(frame)).adjusted(-kSlack, -kSlack, kSlack,
                                                                        kSlack);
    return !inside.contains(covered);
}

void Device::setDeviceEnabled(bool value)
{
    if (assign(m_deviceEnabled, value)) {
        Q_EMIT deviceEnabledChanged();
        Q_EMIT changed(Field::DeviceEnabled);
    }
}

void Device::setName(const QString &value)
{
    if (assign(m_name, value)) {
        Q_EMIT nameChanged();
        Q_EMIT changed(Field::Name);
    }
}

void Device::setDeviceId(quint64 value)
{
    if (assign(m_deviceId, value)) {
        Q_EMIT deviceIdChanged();
        Q_EMIT changed(Field::DeviceId);
    }
}

void Device::setMac(const QString &value)
{
    if (assign(m_mac, value)) {
        Q_EMIT macChanged();
        Q_EMIT changed(Field::Mac);
    }
}

void Device::setIp(const QString &value)
{
    if (assign(m_ip, value)) {
        Q_EMIT ipChanged();
        Q_EMIT changed(Field::Ip);
    }
}

void Device::setResolution(QSize value)
{
    if (assign(m_resolution, value)) {
        Q_EMIT resolutionChanged();
        Q_EMIT changed(Field::Resolution);
    }
    // Compared on its own, because setOuterProportions may have stored the outline already; then
    // this finds no change and stays silent.
    if (assign(m_outerProportions, value + QSize(kBorder, kBorder))) {
        Q_EMIT proportionsChanged();
        Q_EMIT changed(Field::OuterProportions);
    }
}

void Device::setOuterProportions(QSize value)
{
    if (assign(m_outerProportions, value)) {
        Q_EMIT proportionsChanged();
        Q_EMIT changed(Field::OuterProportions);
    }
    // An outline of 62 x 44 gives a resolution of 54 x 36. setResolution adds the border again,
    // arrives at the outline just stored and so does not announce it a second time.
    setResolution(value - QSize(kBorder, kBorder));
}

void Device::setCoordinates(QPoint value)
{
    // Set even when the position is the one already held: from here on shownSettings() prefers the
    // requested placement, as long as the fixture uses the application's settings.
    m_placementRequested = true;
    if (assign(m_appSettings.position, value)) {
        Q_EMIT coordinatesChanged();
        Q_EMIT changed(Field::Coordinates);
    }
}

void Device::setZoom(float value)
{
    m_placementRequested = true;
    if (assign(m_appSettings.zoom, value)) {
        Q_EMIT zoomChanged();
        Q_EMIT changed(Field::Zoom);
    }
}

void Device::setRotation(float value)
{
    m_placementRequested = true;
    if (assign(m_appSettings.rotation, value)) {
        Q_EMIT rotationChanged();
        Q_EMIT changed(Field::Rotation);
    }
}

void Device::setLastSeen(const QDateTime &value)
{
    if (assign(m_lastSeen, value)) {
        Q_EMIT lastSeenChanged();
        Q_EMIT changed(Field::LastSeen);
    }
}

void Device::setLastSeenToCurrent()
{
    setLastSeen(QDateTime::currentDateTime());
}

void Device::setDeviceModel(const QString &value)
{
    if (assign(m_deviceModel, value)) {
        Q_EMIT deviceModelChanged();
        Q_EMIT changed(Field::DeviceModel);
    }
}

void Device::setStreamIndex(int value)
{
    if (assign(m_streamIndex, value)) {
        Q_EMIT streamIndexChanged();
        Q_EMIT changed(Field::StreamIndex);
    }
}

void Device::setLostPacketCount(int value)
{
    if (assign(m_lostPacketCount, value)) {
        Q_EMIT lostPacketCountChanged();
        Q_EMIT changed(Field::LostPacketCount);
    }
}

void Device::setLatencyAvgMs(float value)
{
    if (assign(m_latencyAvgMs, value)) {
        Q_EMIT latencyAvgMsChanged();
        Q_EMIT changed(Field::LatencyAvgMs);
    }
}

void Device::setLatencyVarMs(float value)
{
    if (assign(m_latencyVarMs, value)) {
        Q_EMIT latencyVarMsChanged();
        Q_EMIT changed(Field::LatencyVarMs);
    }
}

void Device::setOnlineStatus(bool value)
{
    if (assign(m_online, value)) {
        Q_EMIT onlineStatusChanged();
        Q_EMIT changed(Field::Online);
    }
}

void Device::setOsVersion(const QString &value)
{
    if (assign(m_osVersion, value)) {
        Q_EMIT osVersionChanged();
        Q_EMIT changed(Field::OsVersion);
    }
}

void Device::setSoftwareVersion(const QString &value)
{
    if (assign(m_softwareVersion, value)) {
        Q_EMIT softwareVersionChanged();
        Q_EMIT changed(Field::SoftwareVersion);
    }
}

void Device::setHighlight(bool value)
{
    if (assign(m_highlighted, value)) {
        Q_EMIT highlightChanged();
        Q_EMIT changed(Field::Highlight);
    }
}

void Device::setUseAppSettings(bool value)
{
    if (assign(m_useAppSettings, value)) {
        Q_EMIT useAppSettingsChanged();
        Q_EMIT changed(Field::UseAppSettings);
    }
}

void Device::setAddressConflict(bool value)
{
    if (assign(m_addressConflict, value)) {
        Q_EMIT addressConflictChanged();
        Q_EMIT changed(Field::AddressConflict);
    }
}

void Device::setAppSettings(const FixtureSettings &value)
{
    // The whole placement goes out under one signal. Those for coordinates, zoom and rotation stay
    // silent here, as their getters read the reported placement, which has not changed.
    m_placementRequested = true;
    if (assign(m_appSettings, value)) {
        Q_EMIT appSettingsChanged();
        Q_EMIT changed(Field::AppSettings);
    }
}

void Device::setFixtureSettings(const FixtureSettings &value)
{
    if (assign(m_fixtureSettings, value)) {
        Q_EMIT fixtureSettingsChanged();
        Q_EMIT changed(Field::FixtureSettings);
    }
}

void Device::setReportedSettings(const FixtureSettings &value)
{
    if (m_reportedSettings == value)
        return;
    // The old placement is copied and the member replaced before the first signal, so slots
    // already see the complete new placement. A move alone emits the coordinate pair, then the
    // reported pair.
    const FixtureSettings previous = m_reportedSettings;
    m_reportedSettings = value;
    if (previous.position != value.position) {
        Q_EMIT coordinatesChanged();
        Q_EMIT changed(Field::Coordinates);
    }
    if (previous.rotation != value.rotation) {
        Q_EMIT rotationChanged();
        Q_EMIT changed(Field::Rotation);
    }
    if (previous.zoom != value.zoom) {
        Q_EMIT zoomChanged();
        Q_EMIT changed(Field::Zoom);
    }
    Q_EMIT reportedSettingsChanged();
    Q_EMIT changed(Field::ReportedSettings);
}

void Device::setStatistics(const Statistics &value)
{
    // Written out because assign() needs both arguments to be of one type and the member is an
    // optional. An empty optional equals no value, so the first statistics are announced even when
    // all figures are zero.
    if (m_statistics == value)
        return;
    m_statistics = value;
    Q_EMIT statisticsChanged();
    Q_EMIT changed(Field::Statistics);
}

QString Device::deviceIdString() const
{
    return LayoutFile::idText(m_deviceId);
}
