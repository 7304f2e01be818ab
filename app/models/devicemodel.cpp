#include "devicemodel.h"

#include <QAbstractProxyModel>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "commandpacer.h"
#include "device.h"
#include "layoutstore.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcDeviceModel, "app.devicemodel")

namespace {

FixtureSettings toFixtureSettings(const QVariant &value)
{
    // Anything that is not a placement gives the default placement.
    return value.value<FixtureSettings>();
}

constexpr QSize kDefaultFrame(1920, 1080);

// The writes of setData that change the requested placement.
bool writesPlacement(int role, int column)
{
    switch (role) {
    case Qt::EditRole:
        return column == 5 || column == 9 || column == 10 || column == 18;
    case DeviceModel::CoordinatesRole:
    case DeviceModel::ZoomRole:
    case DeviceModel::RotationRole:
    case DeviceModel::AppSettingsRole:
        return true;
    default:
        return false;
    }
}

} // namespace

DeviceModel::DeviceModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_pacer(new CommandPacer(
              [this](const CommandPacer::FixtureCommand &message) { publish(message); }, this))
{
    subscribe<Event::Fixture>(this, &DeviceModel::onMessageReceived);
    subscribe<Event::FixturePool>(this, &DeviceModel::onMessageReceived);
}

DeviceModel::DeviceModel(const QString &layoutPath, QObject *parent)
    : DeviceModel(parent)
{
    m_layout = new LayoutStore(layoutPath, this);
    m_layoutNotice = m_layout->problem();
    connect(m_layout, &LayoutStore::saveFailureChanged, this,
            &DeviceModel::layoutSaveFailureChanged);
    for (const LayoutEntry &entry : m_layout->entries())
        addAbsentDevice(entry);
    // Lost when the library is not up yet; sent again when its fixture pool first reports.
    publishLayout();
}

int DeviceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

int DeviceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant DeviceModel::columnValue(const Device *device, int column) const
{
    switch (column) {
    case 0:
        return device->name();
    case 1:
        return device->deviceIdString();
    case 2:
        return device->mac();
    case 3:
        return device->ip();
    case 4:
        return device->resolution();
    case 5:
        return device->coordinates();
    case 6:
        return device->lastSeen();
    case 7:
        return device->deviceEnabled();
    case 8:
        return device->deviceModel();
    case 9:
        return device->zoom();
    case 10:
        return device->rotation();
    case 11:
        return device->streamIndex();
    case 12:
        return device->lostPacketCount();
    case 13:
        return device->latencyAvgMs();
    case 14:
        return device->latencyVarMs();
    case 15:
        return device->isOnline();
    case 16:
        return device->osVersion();
    case 17:
        return device->softwareVersion();
    case 18:
        return device->useAppSettings();
    case 19:
        return QVariant::fromValue(device->appSettings());
    case 20:
        return QVariant::fromValue(device->fixtureSettings());
    case 21:
        return QVariant::fromValue(device->reportedSettings());
    default:
        return {};
    }
}

QVariant DeviceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const Device *device = m_devices.at(index.row());

    switch (role) {
    case Qt::DisplayRole: {
        const QVariant value = columnValue(device, index.column());
        if (!value.isValid())
            return {};
        if (value.typeId() == QMetaType::QPoint) {
            const QPoint point = value.toPoint();
            return u"(%1, %2)"_s.arg(point.x()).arg(point.y());
        }
        if (value.typeId() == QMetaType::QSize) {
            const QSize size = value.toSize();
            return u"%1 x %2"_s.arg(size.width()).arg(size.height());
        }
        return value.toString();
    }
    case NameRole:
        return device->name();
    case IdRole:
        return device->deviceIdString();
    case MacRole:
        return device->mac();
    case IpRole:
        return device->ip();
    case ResolutionRole:
        return device->resolution();
    case CoordinatesRole:
        return device->coordinates();
    case LastSeenRole:
        // Nothing for a fixture not seen during this run.
        return device->lastSeen().isValid() ? QVariant(device->lastSeen()) : QVariant();
    case EnabledRole:
        return device->deviceEnabled();
    case ModelRole:
        return device->deviceModel();
    case ZoomRole:
        return device->zoom();
    case RotationRole:
        return device->rotation();
    case StreamIndexRole:
        return device->streamIndex();
    case LostPacketCountRole:
        return device->lostPacketCount();
    case LatencyAvgMsRole:
        return device->latencyAvgMs();
    case LatencyVarMsRole:
        return device->latencyVarMs();
    case OnlineStatusRole:
        return device->isOnline();
    case OsVersionRole:
        return device->osVersion();
    case SoftwareVersionRole:
        return device->softwareVersion();
    case AppSettingsRole:
        return QVariant::fromValue(device->appSettings());
    case FixtureSettingsRole:
        return QVariant::fromValue(device->fixtureSettings());
    case ReportedSettingsRole:
        return QVariant::fromValue(device->reportedSettings());
    case UseAppSettingsRole:
        return device->useAppSettings();
    case OuterProportionsRole:
        return device->outerProportions();
    case TypeRole: {
        const QVariant value = columnValue(device, index.column());
        return value.isValid() ? QString::fromLatin1(value.typeName()) : QVariant();
    }
    case ValueRole:
        return columnValue(device, index.column());
    case AddressConflictRole:
        return device->addressConflict();
    case OversizedRole:
        return device->oversized();
    default:
        return {};
    }
}

bool DeviceModel::setColumnValue(Device *device, int column, const QVariant &value)
{
    // The edit role's writers follow their own list: from column 18 on they address the
    // next value (nothing writes useAppSettings), and columns 20 and 21 have none.
    switch (column) {
    case 0:
        device->setName(value.toString());
        return true;
    case 1:
        device->setDeviceId(value.toULongLong());
        return true;
    case 2:
        device->setMac(value.toString());
        return true;
    case 3:
        device->setIp(value.toString());
        return true;
    case 4:
        device->setResolution(value.toSize());
        return true;
    case 5:
        device->setCoordinates(value.toPoint());
        return true;
    case 6:
        device->setLastSeen(value.toDateTime());
        return true;
    case 7:
        device->setDeviceEnabled(value.toBool());
        return true;
    case 8:
        device->setDeviceModel(value.toString());
        return true;
    case 9:
        device->setZoom(value.toFloat());
        return true;
    case 10:
        device->setRotation(value.toFloat());
        return true;
    case 11:
        device->setStreamIndex(value.toInt());
        return true;
    case 12:
        device->setLostPacketCount(value.toInt());
        return true;
    case 13:
        device->setLatencyAvgMs(value.toFloat());
        return true;
    case 14:
        device->setLatencyVarMs(value.toFloat());
        return true;
    case 15:
        device->setOnlineStatus(value.toBool());
        return true;
    case 16:
        device->setOsVersion(value.toString());
        return true;
    case 17:
        device->setSoftwareVersion(value.toString());
        return true;
    case 18:
        device->setAppSettings(toFixtureSettings(value));
        return true;
    case 19:
        device->setFixtureSettings(toFixtureSettings(value));
        return true;
    default:
        return false;
    }
}

bool DeviceModel::setRoleValue(Device *device, int role, const QVariant &value)
{
    switch (role) {
    case NameRole:
        device->setName(value.toString());
        return true;
    case IdRole:
        // Only 32 bits on this path; the edit role of column 1 takes all 64.
        device->setDeviceId(value.toUInt());
        return true;
    case MacRole:
        device->setMac(value.toString());
        return true;
    case IpRole:
        device->setIp(value.toString());
        return true;
    case ResolutionRole:
        device->setResolution(value.toSize());
        return true;
    case CoordinatesRole:
        device->setCoordinates(value.toPoint());
        return true;
    case LastSeenRole:
        device->setLastSeen(value.toDateTime());
        return true;
    case EnabledRole:
        device->setDeviceEnabled(value.toBool());
        return true;
    case ModelRole:
        device->setDeviceModel(value.toString());
        return true;
    case ZoomRole:
        device->setZoom(value.toFloat());
        return true;
    case RotationRole:
        device->setRotation(value.toFloat());
        return true;
    case AppSettingsRole:
        device->setAppSettings(toFixtureSettings(value));
        return true;
    case FixtureSettingsRole:
        device->setFixtureSettings(toFixtureSettings(value));
        return true;
    default:
        return false;
    }
}

bool DeviceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return false;
    Device *device = m_devices.at(index.row());
    const bool written = role == Qt::EditRole ? setColumnValue(device, index.column(), value)
                                              : setRoleValue(device, role, value);
    if (!written)
        return false;
    if (writesPlacement(role, index.column())) {
        showRequestedPlacement(device);
        keepPlacement(device);
    }
    // Sent also when nothing changed: the library repeats its status request either way.
    publishFixtureMessage(device);
    Q_EMIT dataChanged(index, index, { role, Qt::EditRole, Qt::DisplayRole });
    return true;
}

QHash<int, QByteArray> DeviceModel::roleNames() const
{
    return {
        { NameRole, "name" },
        { IdRole, "id" },
        { MacRole, "mac" },
        { IpRole, "ip" },
        { ResolutionRole, "resolution" },
        { CoordinatesRole, "coordinates" },
        { LastSeenRole, "lastseen" },
        { EnabledRole, "enabled" },
        { ModelRole, "devicemodel" },
        { ZoomRole, "zoom" },
        { RotationRole, "reportedrotation" },
        { StreamIndexRole, "streamindex" },
        { LostPacketCountRole, "lostpacketcount" },
        { LatencyAvgMsRole, "latencyavgms" },
        { LatencyVarMsRole, "latencyvarms" },
        { OnlineStatusRole, "onlinestatus" },
        { OsVersionRole, "osversion" },
        { SoftwareVersionRole, "softwareversion" },
        { AppSettingsRole, "appsettings" },
        { FixtureSettingsRole, "fixturesettings" },
        { ReportedSettingsRole, "reportedsettings" },
        { UseAppSettingsRole, "useappsettings" },
        { OuterProportionsRole, "outerproportions" },
        { TypeRole, "type" },
        { ValueRole, "value" },
        { AddressConflictRole, "addressconflict" },
        { OversizedRole, "oversized" },
    };
}

QVariant DeviceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    // The titles skip sections 6 and 12, so from there on they name a neighbouring column.
    switch (section) {
    case 0:
        return u"Name"_s;
    case 1:
        return u"ID"_s;
    case 2:
        return u"MAC"_s;
    case 3:
        return u"IP"_s;
    case 4:
        return u"Resolution"_s;
    case 5:
        return u"Position"_s;
    case 7:
        return u"Last Seen"_s;
    case 8:
        return u"Enabled"_s;
    case 9:
        return u"Model"_s;
    case 10:
        return u"Zoom"_s;
    case 11:
        return u"Rotation"_s;
    case 13:
        return u"Stream Index"_s;
    case 14:
        return u"Lost Packets"_s;
    case 15:
        return u"Latency Avgms"_s;
    case 16:
        return u"Latency Varms"_s;
    case 17:
        return u"Online Status"_s;
    case 18:
        return u"OS Version"_s;
    case 19:
        return u"Software Version"_s;
    case 20:
        return u"Use app settings"_s;
    default:
        return {};
    }
}

QObject *DeviceModel::get(int row) const
{
    if (row < 0 || row >= m_devices.size())
        return nullptr;
    return m_devices.at(row);
}

Device *DeviceModel::addDevice(quint64 id, Device *device)
{
    const int row = int(m_devices.size());
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(device);
    m_devicesById.insert(id, device);
    endInsertRows();
    connectDevice(device);
    return device;
}

void DeviceModel::connectDevice(Device *device)
{
    const auto announce = [this, device] { announceRowChanged(device); };
    for (const auto signal :
         { &Device::nameChanged, &Device::deviceIdChanged, &Device::macChanged,
           &Device::ipChanged, &Device::resolutionChanged, &Device::coordinatesChanged,
           &Device::lastSeenChanged, &Device::deviceEnabledChanged, &Device::deviceModelChanged,
           &Device::zoomChanged, &Device::rotationChanged, &Device::streamIndexChanged,
           &Device::lostPacketCountChanged, &Device::latencyAvgMsChanged,
           &Device::latencyVarMsChanged, &Device::onlineStatusChanged,
           &Device::useAppSettingsChanged, &Device::appSettingsChanged,
           &Device::fixtureSettingsChanged, &Device::reportedSettingsChanged,
           &Device::addressConflictChanged })
        connect(device, signal, this, announce);
}

void DeviceModel::removeDevice(Device *device)
{
    const int row = rowOf(device);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_devices.removeAt(row);
    m_devicesById.remove(m_devicesById.key(device));
    endRemoveRows();
}

void DeviceModel::removeDeviceById(quint64 id)
{
    if (Device *device = m_devicesById.value(id))
        removeDevice(device);
}

void DeviceModel::publishFixtureMessage(const Device *device)
{
    Message<Command::Fixture> message;
    message.header.action = Action::Apply;
    message.payload.fixtureId = qint64(device->deviceId());
    message.payload.highlighted = device->highlighted();
    message.payload.appSettings = device->appSettings();
    m_pacer->submit(message);
}

void DeviceModel::setSnapEnabled(bool value)
{
    if (m_snapEnabled == value)
        return;
    m_snapEnabled = value;
    Q_EMIT snapEnabledChanged();
}

void DeviceModel::setEditModeEnabled(bool value)
{
    if (m_editModeEnabled == value)
        return;
    m_editModeEnabled = value;
    // While the user edits in the preview, a fixture gets a command at most twice a second.
    m_pacer->setPacing(value);
    Q_EMIT editModeEnabledChanged();
}

QSet<int> DeviceModel::sourceRows(const QModelIndexList &indexes) const
{
    QSet<int> rows;
    for (QModelIndex index : indexes) {
        // Walk down the proxies until the index is one of ours.
        while (index.isValid() && index.model() != this) {
            const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model());
            if (!proxy)
                break;
            index = proxy->mapToSource(index);
        }
        if (index.isValid() && index.model() == this)
            rows.insert(index.row());
    }
    return rows;
}

void DeviceModel::onSelectionChanged(const QItemSelection &selected,
                                     const QItemSelection &deselected)
{
    const QSet<int> selectedRows = sourceRows(selected.indexes());
    const QSet<int> deselectedRows = sourceRows(deselected.indexes());
    for (int row = 0; row < m_devices.size(); ++row) {
        const bool isSelected = selectedRows.contains(row);
        if (!isSelected && !deselectedRows.contains(row))
            continue;
        Device *device = m_devices.at(row);
        device->setHighlight(isSelected);
        publishFixtureMessage(device);
    }
}

int DeviceModel::rowOf(const Device *device) const
{
    return int(m_devices.indexOf(device));
}

void DeviceModel::announceRowChanged(const Device *device)
{
    const int row = rowOf(device);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, kColumnCount - 1), {});
}

void DeviceModel::onMessageReceived(const Message<Event::Fixture> &message)
{
    qCDebug(lcDeviceModel) << "DeviceModel handling Fixture message with action:"
                           << message.header.action;
    const auto &payload = message.payload;
    const auto id = quint64(payload.fixtureId);
    Device *device = m_devicesById.value(id);

    switch (message.header.action) {
    case Action::Apply:
        qCDebug(lcDeviceModel) << "Updating fixture";
        if (!device) {
            qCDebug(lcDeviceModel) << "Device not found for update";
            return;
        }
        device->setName(payload.name);
        device->setMac(payload.mac);
        device->setIp(payload.ipAddress);
        device->setResolution(payload.resolution);
        if (!payload.presenceTimedOut)
            device->setLastSeenToCurrent();
        device->setStreamIndex(quint8(payload.streamIndex));
        device->setLostPacketCount(qint32(quint32(payload.lostPacketCount)));
        device->setLatencyAvgMs(float(payload.latencyAvgMs));
        device->setLatencyVarMs(float(payload.latencyVarMs));
        device->setOsVersion(payload.osVersion);
        device->setSoftwareVersion(payload.softwareVersion);
        device->setUseAppSettings(payload.useAppSettings);
        device->setReportedSettings(payload.reportedSettings);
        device->setFixtureSettings(payload.fixtureSettings);
        keepReport(device);
        device->setAddressConflict(payload.addressConflict);
        announceRowChanged(device);
        break;
    case Action::Added:
        qCDebug(lcDeviceModel) << "Adding new fixture";
        if (!device)
            device = addDevice(id, new Device(id, u"New Device"_s, this));
        device->setOnlineStatus(true);
        announceRowChanged(device);
        break;
    case Action::Removed:
        qCDebug(lcDeviceModel) << "setting fixture to offline";
        if (!device) {
            qCDebug(lcDeviceModel) << "Device not found for removal";
            return;
        }
        device->setOnlineStatus(false);
        announceRowChanged(device);
        break;
    default:
        qCDebug(lcDeviceModel) << "Unknown action for Fixture message";
        break;
    }
}

void DeviceModel::onMessageReceived(const Message<Event::FixturePool> &message)
{
    qCDebug(lcDeviceModel) << "DeviceModel handling FixturePool message with action:"
                           << message.header.action;
    // The pool's first report: the library is up, and gets the layout before its fixtures do.
    if (m_layout && !m_layoutSentToPool) {
        m_layoutSentToPool = true;
        publishLayout();
    }
}

void DeviceModel::addAbsentDevice(const LayoutEntry &entry)
{
    auto *device = new Device(entry.id, entry.name, this);
    device->setOnlineStatus(false);
    device->setLastSeen(QDateTime());
    device->setResolution(entry.resolution);
    device->setStreamIndex(entry.stream);
    // Complete before it becomes a row: no row notifications, which would each search the list.
    applyEntry(device, entry);
    addDevice(entry.id, device);
}

void DeviceModel::applyEntry(Device *device, const LayoutEntry &entry)
{
    device->setAppSettings(entry.placement);
    showRequestedPlacement(device);
}

// Nothing reports the placement of an offline fixture, so the one it will be sent stands for
// it: the views draw and move it there.
void DeviceModel::showRequestedPlacement(Device *device)
{
    if (!device->isOnline() && device->useAppSettings())
        device->setReportedSettings(device->appSettings());
}

void DeviceModel::keepPlacement(const Device *device)
{
    if (!m_layout)
        return;
    std::optional<LayoutEntry> entry = m_layout->entry(device->deviceId());
    if (!entry) {
        // What the fixture reported, or what the model has of it while it is offline.
        entry.emplace();
        entry->id = device->deviceId();
        entry->name = device->name();
        entry->resolution = device->resolution();
        entry->stream = std::max(0, device->streamIndex());
    }
    entry->placement = device->appSettings();
    m_layout->setEntry(*entry);
    keepReport(device);
}

void DeviceModel::keepReport(const Device *device)
{
    if (!m_layout || !device->isOnline())
        return;
    std::optional<LayoutEntry> entry = m_layout->entry(device->deviceId());
    if (!entry)
        return;
    entry->name = device->name();
    entry->resolution = device->resolution();
    if (device->streamIndex() >= 0)
        entry->stream = device->streamIndex();
    m_layout->setEntry(*entry);
}

void DeviceModel::publishLayout()
{
    for (const LayoutEntry &entry : m_layout->entries()) {
        if (const Device *device = m_devicesById.value(entry.id))
            publishFixtureMessage(device);
    }
}

QString DeviceModel::exportLayout(const QUrl &file)
{
    const QString path = file.toLocalFile();
    if (path.isEmpty())
        return tr("Only a local file can hold a layout: %1").arg(file.toDisplayString());
    const QList<LayoutEntry> entries = m_layout ? m_layout->entries() : QList<LayoutEntry>();
    QString error;
    const bool written = m_layout ? m_layout->writeTo(path, &error) : false;
    if (!written) {
        qCWarning(lcDeviceModel) << "Layout not exported to" << path << ":" << error;
        return tr("The layout could not be written to %1: %2").arg(path, error);
    }
    return tr("The layout of %n fixture(s) was written to %1.", nullptr, int(entries.size()))
            .arg(path);
}

void DeviceModel::importLayout(const QUrl &file)
{
    const QString path = file.toLocalFile();
    if (path.isEmpty()) {
        Q_EMIT layoutImported(
                tr("Only a local file can hold a layout: %1").arg(file.toDisplayString()));
        return;
    }
    if (!m_layout) {
        Q_EMIT layoutImported(tr("This list keeps no layout to import %1 into.").arg(path));
        return;
    }
    if (m_import) {
        Q_EMIT layoutImported(
                tr("An import is still under way; %1 was not imported.").arg(path));
        return;
    }
    m_import = new LayoutImport(
            m_layout, path, [this](const LayoutEntry &entry) { return importEntry(entry); },
            this);
    connect(m_import, &LayoutImport::finished, this, [this](const QString &report) {
        m_import->deleteLater();
        m_import = nullptr;
        Q_EMIT layoutImported(report);
    });
}

LayoutImport::Applied DeviceModel::importEntry(const LayoutEntry &entry)
{
    auto applied = LayoutImport::Applied::Offline;
    Device *device = m_devicesById.value(entry.id);
    if (!device) {
        addAbsentDevice(entry);
        device = m_devicesById.value(entry.id);
        applied = LayoutImport::Applied::Added;
    } else if (device->isOnline()) {
        applyEntry(device, entry);
        applied = LayoutImport::Applied::Online;
    } else {
        device->setName(entry.name);
        device->setResolution(entry.resolution);
        device->setStreamIndex(entry.stream);
        applyEntry(device, entry);
    }
    m_layout->setEntry(entry);
    keepReport(device);
    // Online fixtures take it at once; for the others the library holds it.
    publishFixtureMessage(device);
    return applied;
}

int DeviceModel::arrangeUnplacedFixtures(QSize frame)
{
    if (frame.isEmpty())
        frame = kDefaultFrame;
    QList<Device *> unplaced;
    for (Device *device : std::as_const(m_devices)) {
        if (device->useAppSettings() && device->coordinates() == QPoint()
            && !(m_layout && m_layout->contains(device->deviceId())))
            unplaced.append(device);
    }
    if (unplaced.isEmpty())
        return 0;
    std::sort(unplaced.begin(), unplaced.end(), [](const Device *a, const Device *b) {
        return a->deviceId() < b->deviceId();
    });

    // Columns and rows in about the frame's proportions, every cell the same size, each
    // fixture's outline centred in its cell.
    const auto count = int(unplaced.size());
    const double aspect = double(frame.width()) / frame.height();
    const int columns = std::clamp(int(std::ceil(std::sqrt(count * aspect))), 1, count);
    const int rows = (count + columns - 1) / columns;
    const int cellWidth = frame.width() / columns;
    const int cellHeight = frame.height() / rows;
    for (int i = 0; i < count; ++i) {
        Device *device = unplaced.at(i);
        const QSize outline = device->outerProportions();
        FixtureSettings placement = device->appSettings();
        placement.position = QPoint((i % columns) * cellWidth
                                            + std::max(0, (cellWidth - outline.width()) / 2),
                                    (i / columns) * cellHeight
                                            + std::max(0, (cellHeight - outline.height()) / 2));
        device->setAppSettings(placement);
        showRequestedPlacement(device);
        keepPlacement(device);
        publishFixtureMessage(device);
    }
    return count;
}

void DeviceModel::forgetFixtures(const QModelIndexList &indexes)
{
    QList<Device *> forgotten;
    for (int row : sourceRows(indexes))
        forgotten.append(m_devices.at(row));
    for (Device *device : std::as_const(forgotten)) {
        if (m_layout)
            m_layout->remove(device->deviceId());
        // The library drops the placement it holds for the id.
        Message<Command::Fixture> message;
        message.header.action = Action::Removed;
        message.payload.fixtureId = qint64(device->deviceId());
        publish(message);
        if (!device->isOnline()) {
            removeDevice(device);
            device->deleteLater();
        }
    }
}

QString DeviceModel::layoutSaveFailure() const
{
    return m_layout ? m_layout->saveFailure() : QString();
}

void DeviceModel::dismissLayoutNotice()
{
    if (m_layoutNotice.isEmpty())
        return;
    m_layoutNotice.clear();
    Q_EMIT layoutNoticeChanged();
}
