/*
 * Keeps the fixtures as a table, one Device per row, fed by the library's events and edited by
 * views through setData. A change travels from a Device's changed() into pending role bits, which
 * a timer turns into dataChanged signals for runs of rows. A placement edit goes to the Device,
 * then to the layout store if there is one, then as a command through the pacer. The row list, the
 * id map and the row index describe the same devices, so addDevice and removeDeviceRows update
 * them together. While the controller follows a master, placements come from the master's events
 * and setData refuses to edit them.
 */
#include "devicemodel.h"

#include <QAbstractProxyModel>
#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "commandpacer.h"
#include "device.h"
#include "layoutfile.h"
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

// Used by arrangeUnplacedFixtures when the frame it is given is empty.
constexpr QSize kDefaultFrame(1920, 1080);

// The writes of setData that change the requested placement.
bool writesPlacement(int role, int column)
{
    switch (role) {
    case Qt::EditRole:
        // Columns 5, 9 and 10 are position, zoom and rotation. Column 18 belongs here because its
        // writer in setColumnValue sets the requested placement, although the column shows
        // useAppSettings. A new placement column must be added here too, or its writes would pass
        // while following a master and miss the layout.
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

// Pending row changes are kept as bits: bit r - NameRole for each role r of the model, and one
// more for the display role.
constexpr int kDisplayBit = 63;
// Keeps bit 63 for the display role alone: a model role with that offset would share the bit and
// be signalled as a display change.
static_assert(DeviceModel::DatagramsFailedPerSecondRole - DeviceModel::NameRole < kDisplayBit);

// NameRole gives bit 0, the role after it bit 1, and Qt::DisplayRole bit 63. Another role below
// NameRole would make the shift count negative, which is undefined, so callers pass just the
// model's roles and the display role.
constexpr quint64 bit(int role)
{
    return quint64(1) << (role == Qt::DisplayRole ? kDisplayBit : role - DeviceModel::NameRole);
}

// Every field that is also a column changes the display text and the sorted value.
constexpr quint64 kColumnBits = bit(Qt::DisplayRole) | bit(DeviceModel::ValueRole);

// The roles whose data a change of the field alters.
quint64 rolesOf(Device::Field field)
{
    using F = Device::Field;
    using M = DeviceModel;
    // With no default, a compiler that checks enum switches can name a Field that has no case. At
    // run time such a field would end at the final return, and markChanged would drop it without a
    // signal.
    switch (field) {
    case F::Name:
        return bit(M::NameRole) | kColumnBits;
    case F::DeviceId:
        return bit(M::IdRole) | kColumnBits;
    case F::Mac:
        return bit(M::MacRole) | kColumnBits;
    case F::Ip:
        return bit(M::IpRole) | kColumnBits;
    case F::Resolution:
        return bit(M::ResolutionRole) | bit(M::OversizedRole) | kColumnBits;
    case F::OuterProportions:
        // The outline has a role but no column, so neither the display text nor the sorted value
        // changes with it.
        return bit(M::OuterProportionsRole);
    // The three placement writers change the request; the reported placement announces
    // itself through the same signals.
    case F::Coordinates:
        return bit(M::CoordinatesRole) | bit(M::AppSettingsRole) | kColumnBits;
    case F::Rotation:
        return bit(M::RotationRole) | bit(M::AppSettingsRole) | kColumnBits;
    case F::Zoom:
        return bit(M::ZoomRole) | bit(M::AppSettingsRole) | kColumnBits;
    case F::LastSeen:
        return bit(M::LastSeenRole) | kColumnBits;
    case F::DeviceEnabled:
        return bit(M::EnabledRole) | kColumnBits;
    case F::DeviceModel:
        return bit(M::ModelRole) | kColumnBits;
    case F::StreamIndex:
        return bit(M::StreamIndexRole) | kColumnBits;
    case F::LostPacketCount:
        return bit(M::LostPacketCountRole) | kColumnBits;
    case F::LatencyAvgMs:
        return bit(M::LatencyAvgMsRole) | kColumnBits;
    case F::LatencyVarMs:
        return bit(M::LatencyVarMsRole) | kColumnBits;
    case F::Online:
        return bit(M::OnlineStatusRole) | kColumnBits;
    case F::OsVersion:
        return bit(M::OsVersionRole) | kColumnBits;
    case F::SoftwareVersion:
        return bit(M::SoftwareVersionRole) | kColumnBits;
    case F::Highlight:
        // No role shows the highlight, so there is nothing to signal. It reaches the fixture
        // through the command that onSelectionChanged sends.
        return 0;
    case F::UseAppSettings:
        return bit(M::UseAppSettingsRole) | kColumnBits;
    case F::AppSettings:
        return bit(M::AppSettingsRole) | kColumnBits;
    case F::FixtureSettings:
        return bit(M::FixtureSettingsRole) | kColumnBits;
    case F::ReportedSettings:
        return bit(M::ReportedSettingsRole) | kColumnBits;
    case F::AddressConflict:
        return bit(M::AddressConflictRole);
    case F::Statistics:
        // The seven figures arrive together in one setStatistics call and are signalled together.
        return bit(M::RoundTripMeanMsRole) | bit(M::RoundTripDeviationMsRole)
                | bit(M::RoundTripSamplesRole) | bit(M::StatusRequestsSentRole)
                | bit(M::StatusRequestsUnansweredRole) | bit(M::DatagramsWrittenPerSecondRole)
                | bit(M::DatagramsFailedPerSecondRole);
    }
    return 0;
}

// Turns pending bits back into role numbers for dataChanged: bits 0 and 63 give NameRole and
// Qt::DisplayRole. Zero gives an empty list, which dataChanged would mean as every role;
// notifyChanges does not meet that case, since markChanged stores no empty masks.
QList<int> roleList(quint64 bits)
{
    QList<int> roles;
    for (int i = 0; i < 64; ++i) {
        if (bits & (quint64(1) << i))
            roles.append(i == kDisplayBit ? int(Qt::DisplayRole) : DeviceModel::NameRole + i);
    }
    return roles;
}

} // namespace

DeviceModel::DeviceModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_notifyTimer(new QTimer(this))
    , m_sweepTimer(new QTimer(this))
    , m_pacer(new CommandPacer(
              [this](const CommandPacer::FixtureCommand &message) { publish(message); }, this))
{
    // Single-shot, so that an active timer means a notification is already due; markChanged relies
    // on this to start one timer for a burst of changes.
    m_notifyTimer->setSingleShot(true);
    connect(m_notifyTimer, &QTimer::timeout, this, &DeviceModel::notifyChanges);
    m_sweepTimer->setSingleShot(true);
    connect(m_sweepTimer, &QTimer::timeout, this, &DeviceModel::sweepOfflineRows);
    // m_offlineSince holds readings of this clock, so it has to run before the first fixture goes
    // offline.
    m_clock.start();
    // Subscribed last, because the handlers use the timers, the clock and the pacer set up above.
    subscribe<Event::Fixture>(this, &DeviceModel::onMessageReceived);
    subscribe<Event::FixturePool>(this, &DeviceModel::onMessageReceived);
    subscribe<Event::ShowState>(this, &DeviceModel::onMessageReceived);
    subscribe<Event::FixtureStatistics>(this, &DeviceModel::onMessageReceived);
}

// Delegates first, so the timers, pacer and subscriptions exist before any row is added. A model
// built without a path has no layout store, which is why the methods that use m_layout test it or
// rely on a caller that did.
DeviceModel::DeviceModel(const QString &layoutPath, QObject *parent)
    : DeviceModel(parent)
{
    m_layout = new LayoutStore(layoutPath, this);
    // A copy of the store's problem text that dismissLayoutNotice can clear; layoutBackup and
    // layoutMovedAside give a URL only while it is not empty.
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
    // Cells have no children, so a valid parent has no rows; otherwise a view could take the table
    // for an endless tree.
    return parent.isValid() ? 0 : int(m_devices.size());
}

int DeviceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

// The raw value of a cell, shared by the display, value and type roles. The column numbers are
// also used by setColumnValue and writesPlacement, so moving a column means changing those as
// well. Columns 5, 9 and 10 give the reported placement, column 19 the requested one. An unknown
// column gives an invalid variant, which the callers pass on as no data.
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
    // An index kept across a removal can point past the end of the list, hence the row check. The
    // column needs none, as columnValue answers an unknown one with an invalid variant.
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const Device *device = m_devices.at(index.row());

    switch (role) {
    case Qt::DisplayRole: {
        const QVariant value = columnValue(device, index.column());
        if (!value.isValid())
            return {};
        // QVariant has no text conversion for points and sizes, so without these two branches the
        // cells would be blank. A position reads as "(10, 20)", a resolution as "54 x 36".
        if (value.typeId() == QMetaType::QPoint) {
            const QPoint point = value.toPoint();
            return u"(%1, %2)"_s.arg(point.x()).arg(point.y());
        }
        if (value.typeId() == QMetaType::QSize) {
            const QSize size = value.toSize();
            return u"%1 x %2"_s.arg(size.width()).arg(size.height());
        }
        // The remaining types use QVariant's own conversion; a bool, for instance, reads "true" or
        // "false".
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
    // The name of the type behind the cell, "QSize" for the resolution column.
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
    case OutsideFrameRole:
        // Worked out on each read from the model's frame size, which no Device knows; setFrameSize
        // therefore signals this role for the rows itself.
        return device->outsideFrame(m_frameSize);
    case RoundTripMeanMsRole:
    case RoundTripDeviationMsRole:
    case RoundTripSamplesRole:
    case StatusRequestsSentRole:
    case StatusRequestsUnansweredRole:
    case DatagramsWrittenPerSecondRole:
    case DatagramsFailedPerSecondRole:
        return statisticsValue(device, role);
    default:
        return {};
    }
}

// Invalid until the first statistics event for the fixture. After that the request counts and
// datagram rates are given even when the window held no round trip; just the mean and the
// deviation are then left out.
QVariant DeviceModel::statisticsValue(const Device *device, int role)
{
    const std::optional<Device::Statistics> &statistics = device->statistics();
    if (!statistics)
        return {};
    // A mean over no sample is no measurement.
    const bool roundTrip = statistics->roundTripSamples > 0;
    switch (role) {
    case RoundTripMeanMsRole:
        return roundTrip ? QVariant(statistics->roundTripMeanMs) : QVariant();
    case RoundTripDeviationMsRole:
        return roundTrip ? QVariant(statistics->roundTripDeviationMs) : QVariant();
    case RoundTripSamplesRole:
        return statistics->roundTripSamples;
    case StatusRequestsSentRole:
        return statistics->statusRequestsSent;
    case StatusRequestsUnansweredRole:
        return statistics->statusRequestsUnanswered;
    case DatagramsWrittenPerSecondRole:
        return statistics->datagramsWrittenPerSecond;
    case DatagramsFailedPerSecondRole:
        return statistics->datagramsFailedPerSecond;
    default:
        return {};
    }
}

// Writers for the edit role. They change the Device alone: its changed() queues the row's roles,
// and setData takes care of layout, command and signal. A value that does not convert is written
// as its type's default, such as 0 or an empty text. False means that the column has no writer,
// and setData then sends nothing.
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

// Writers for the roles other than the edit role, with the same contract as setColumnValue. There
// are fewer of them: stream index, packet loss, latency, online state and versions can be written
// by column but not by role. The reported placement, the statistics and the warning flags have no
// writer on either path.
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

// Runs in a fixed order: refuse, write, keep the placement, send the command, signal the row.
// Later steps read back what the Device holds, so the write has to come first. False means that
// nothing was written or sent.
bool DeviceModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return false;
    Device *device = m_devices.at(index.row());
    // Asked before the write, so that a refused edit leaves the Device as it was. Other edits,
    // such as a name, are not refused while following a master.
    if (writesPlacement(role, index.column()) && refusesLayoutChange())
        return false;
    const bool written = role == Qt::EditRole ? setColumnValue(device, index.column(), value)
                                              : setRoleValue(device, role, value);
    if (!written)
        return false;
    if (writesPlacement(role, index.column())) {
        // The write changed just the requested placement. An offline fixture shows it at once
        // through this call; an online one shows its old coordinates until its next report.
        showRequestedPlacement(device);
        keepPlacement(device);
    }
    // Sent also when nothing changed: the library repeats its status request either way.
    publishFixtureMessage(device);
    // Signalled at once, and once: with what else of the row waits to be signalled, which
    // then does not come again.
    QList<int> roles { role, Qt::EditRole, Qt::DisplayRole };
    // take() empties the row's pending bits while reading them. The notify timer may still fire
    // for this row, and then finds nothing left to signal.
    for (int pending : roleList(m_pendingRoles.take(device))) {
        if (!roles.contains(pending))
            roles.append(pending);
    }
    Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumnCount - 1),
                       roles);
    return true;
}

// The names under which QML delegates reach the roles. Renaming one breaks its bindings at run
// time, with no error when the C++ code is compiled.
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
        { RoundTripMeanMsRole, "roundtripmeanms" },
        { RoundTripDeviationMsRole, "roundtripdeviationms" },
        { RoundTripSamplesRole, "roundtripsamples" },
        { StatusRequestsSentRole, "statusrequestssent" },
        { StatusRequestsUnansweredRole, "statusrequestsunanswered" },
        { DatagramsWrittenPerSecondRole, "datagramswrittenpersecond" },
        { DatagramsFailedPerSecondRole, "datagramsfailedpersecond" },
        { OutsideFrameRole, "outsideframe" },
    };
}

QVariant DeviceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers count from 1, so row 0 is headed 1.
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

// The model keeps ownership: a device has the model as its parent, so the QML engine does not
// collect it. An offline device can be deleted when its row is swept, so a caller should fetch it
// anew rather than keep the pointer.
QObject *DeviceModel::get(int row) const
{
    if (row < 0 || row >= m_devices.size())
        return nullptr;
    return m_devices.at(row);
}

// The id must not be listed yet, as the insert would replace the map's entry for it. Appending
// leaves the other row numbers as they are, so a valid row index is just extended; a stale one is
// left for rowOf to rebuild. The device is connected last, so what was set on it before is covered
// by the row insertion and not signalled again.
Device *DeviceModel::addDevice(quint64 id, Device *device)
{
    const int row = int(m_devices.size());
    beginInsertRows(QModelIndex(), row, row);
    m_devices.append(device);
    m_devicesById.insert(id, device);
    if (!m_rowsStale)
        m_rows.insert(device, row);
    endInsertRows();
    connectDevice(device);
    return device;
}

// The one connection per device through which its changes reach the model. It must exist once per
// listed device: parkDevice cuts it, and addDevice makes it again.
void DeviceModel::connectDevice(Device *device)
{
    connect(device, &Device::changed, this,
            [this, device](Device::Field field) { markChanged(device, field); });
}

// Takes the device out of the list without deleting it. The caller decides what follows: unfollow
// deletes it, parkDevice keeps it for an undo.
void DeviceModel::removeDevice(Device *device)
{
    const int row = rowOf(device);
    if (row >= 0)
        removeDeviceRows({ row });
}

void DeviceModel::removeDeviceById(quint64 id)
{
    if (Device *device = m_devicesById.value(id))
        removeDevice(device);
}

// Rows in any order; each run of adjacent rows goes with one removal.
void DeviceModel::removeDeviceRows(QList<int> rows)
{
    // Going from the highest row down means that a removal does not shift the rows still to go.
    // Rows 3, 7, 4, 3 become 7, 4, 3 and leave as 7 to 7, then 3 to 4. The rows must exist, since
    // they are not checked here.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    qsizetype i = 0;
    while (i < rows.size()) {
        const int last = rows.at(i);
        int first = last;
        while (i + 1 < rows.size() && rows.at(i + 1) == first - 1)
            first = rows.at(++i);
        ++i;
        beginRemoveRows(QModelIndex(), first, last);
        // Has to run while the devices are still in m_devices, because the lookup by row is gone
        // after the removal.
        for (int row = first; row <= last; ++row)
            forgetRowsOf(m_devices.at(row));
        m_devices.remove(first, last - first + 1);
        // Set before endRemoveRows(), so that a slot on the removal signal that leads to rowOf
        // gets rebuilt row numbers and not the old ones.
        m_rowsStale = true;
        endRemoveRows();
    }
}

void DeviceModel::forgetRowsOf(const Device *device)
{
    const auto byId = m_devicesById.find(device->deviceId());
    // The map keeps the id a device was added under, while setData can give the device another
    // one. The current id may then be absent or belong to another device, so the entry is removed
    // only if it points to this device; otherwise the real key is found by a search through the
    // values.
    if (byId != m_devicesById.end() && byId.value() == device)
        m_devicesById.erase(byId);
    else
        m_devicesById.remove(m_devicesById.key(const_cast<Device *>(device)));
    // Both maps are keyed by the pointer, and callers may delete the device next. An entry left
    // behind would later be dereferenced by notifyChanges or sweepOfflineRows.
    m_pendingRoles.remove(const_cast<Device *>(device));
    m_offlineSince.remove(const_cast<Device *>(device));
}

// A command carries the complete requested state, highlight and placement, so when the pacer
// replaces a held command by a newer one nothing is lost. The id travels as a signed number: one
// with the top bit set turns negative here, and the cast to quint64 in the message handlers
// restores it.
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

// Leaving edit mode ends the pacing, so the commands still held go out before
// editModeEnabledChanged() is emitted.
void DeviceModel::setEditModeEnabled(bool value)
{
    if (m_editModeEnabled == value)
        return;
    m_editModeEnabled = value;
    // While the user edits in the preview, a fixture gets a command at most twice a second.
    m_pacer->setPacing(value);
    Q_EMIT editModeEnabledChanged();
}

void DeviceModel::setFrameSize(QSize value)
{
    if (m_frameSize == value)
        return;
    m_frameSize = value;
    Q_EMIT frameSizeChanged();
    // No Device changes with the frame, so no changed() arrives and the model signals the rows
    // itself. With an empty list the last row would be -1, which makes no valid index.
    if (!m_devices.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1),
                           { OutsideFrameRole });
}

// Maps a view's selection to rows of this model through any number of stacked proxies. A selected
// row comes with one index per column, and the set reduces these to one. An index from a foreign
// model that is no proxy is ignored.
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
        // A row named in both selections counts as selected. Rows in neither are skipped, so a
        // change of selection costs commands just for the fixtures it touches.
        const bool isSelected = selectedRows.contains(row);
        if (!isSelected && !deselectedRows.contains(row))
            continue;
        Device *device = m_devices.at(row);
        device->setHighlight(isSelected);
        publishFixtureMessage(device);
    }
}

// Gives the row of a device, or -1 if it is not listed. The index is rebuilt on the first call
// after a removal and reused until the next one, so looking up many devices takes one pass over
// the list instead of a search for each.
int DeviceModel::rowOf(const Device *device) const
{
    if (m_rowsStale) {
        m_rows.clear();
        m_rows.reserve(m_devices.size());
        for (int row = 0; row < m_devices.size(); ++row)
            m_rows.insert(m_devices.at(row), row);
        m_rowsStale = false;
    }
    return m_rows.value(device, -1);
}

void DeviceModel::markChanged(Device *device, Device::Field field)
{
    const quint64 roles = rolesOf(field);
    if (roles == 0)
        return;
    // Fields that change before the next signal are merged, so a report that alters name, address
    // and latency costs its row one notification.
    m_pendingRoles[device] |= roles;
    if (!m_notifyTimer->isActive()) {
        // The wait is what is left of the interval since the last notification. 30 ms after one it
        // is kNotifyIntervalMs less 30; once the interval has passed, or before the first
        // notification, it is 0 and the signal follows as soon as control is back in the event
        // loop.
        const qint64 wait = m_sinceNotified.isValid()
                ? qMax<qint64>(0, kNotifyIntervalMs - m_sinceNotified.elapsed())
                : 0;
        m_notifyTimer->start(int(wait));
    }
}

// Called at the end of a message handler, when a fixture's fields are complete. If the interval
// has passed, the changes are signalled right away as one; otherwise the timer that markChanged
// started brings them.
void DeviceModel::notifySoon()
{
    if (m_pendingRoles.isEmpty())
        return;
    if (!m_sinceNotified.isValid() || m_sinceNotified.elapsed() >= kNotifyIntervalMs)
        notifyChanges();
}

void DeviceModel::notifyChanges()
{
    // notifySoon can get here ahead of the timer, which would then fire once more for nothing.
    m_notifyTimer->stop();
    m_sinceNotified.start();
    if (m_pendingRoles.isEmpty())
        return;
    QList<std::pair<int, quint64>> changes;
    changes.reserve(m_pendingRoles.size());
    for (auto it = m_pendingRoles.cbegin(); it != m_pendingRoles.cend(); ++it) {
        const int row = rowOf(it.key());
        if (row >= 0)
            changes.append({ row, it.value() });
    }
    // Emptied before the first signal: a slot may change a device, and bits added by that must
    // wait for the next round, not be wiped here.
    m_pendingRoles.clear();
    // Sorted by row so that neighbours with the same roles share a signal. If rows 2, 3 and 4
    // changed latency and row 5 its address, two signals go out, for 2 to 4 and for 5.
    std::sort(changes.begin(), changes.end());
    qsizetype i = 0;
    while (i < changes.size()) {
        const auto [first, roles] = changes.at(i);
        int last = first;
        while (i + 1 < changes.size() && changes.at(i + 1).first == last + 1
               && changes.at(i + 1).second == roles)
            last = changes.at(++i).first;
        ++i;
        Q_EMIT dataChanged(index(first, 0), index(last, kColumnCount - 1), roleList(roles));
    }
}

// Negative limits count as 0. With either limit at 0 no offline row outside the layout is kept.
// The sweep runs at once, so that a lower limit also applies to rows already waiting.
void DeviceModel::setOfflineRowLimits(int lifetimeMs, int maximumRows)
{
    m_offlineLifetimeMs = qMax(0, lifetimeMs);
    m_maximumOfflineRows = qMax(0, maximumRows);
    sweepOfflineRows();
}

void DeviceModel::wentOffline(Device *device)
{
    // The layout's fixtures keep their rows: they have placements to show and to edit.
    if (m_layout && m_layout->contains(device->deviceId()))
        return;
    // A repeated removal event keeps the first time, so it does not prolong the life of the row.
    if (!m_offlineSince.contains(device))
        m_offlineSince.insert(device, m_clock.elapsed());
    // Too many offline rows lead to a sweep on the next pass of the event loop. Otherwise a
    // running timer is left alone, since it was set for a row that went offline earlier and
    // expires sooner.
    if (m_offlineSince.size() > m_maximumOfflineRows || !m_sweepTimer->isActive())
        m_sweepTimer->start(m_offlineSince.size() > m_maximumOfflineRows ? 0 : m_offlineLifetimeMs);
}

// Drops offline rows outside the layout that are too old or too many, then sets the timer for the
// next one due. m_offlineSince may be out of date when this runs, so its entries are checked
// against the device's present state first.
void DeviceModel::sweepOfflineRows()
{
    const qint64 now = m_clock.elapsed();
    QList<std::pair<qint64, Device *>> candidates;
    candidates.reserve(m_offlineSince.size());
    for (auto it = m_offlineSince.begin(); it != m_offlineSince.end();) {
        // Back online, or taken into the layout since (a placement was made for it).
        if (it.key()->isOnline() || (m_layout && m_layout->contains(it.key()->deviceId()))) {
            it = m_offlineSince.erase(it);
            continue;
        }
        candidates.append({ it.value(), it.key() });
        ++it;
    }
    // Longest offline first. What is dropped is therefore the front of the list, whether for its
    // age or for the number of rows, and what is kept is the tail.
    std::sort(candidates.begin(), candidates.end());
    // With 12 candidates and a maximum of 10, the first 2 go whatever their age.
    const qsizetype excess = qMax<qsizetype>(0, candidates.size() - m_maximumOfflineRows);
    QList<int> rows;
    QList<Device *> gone;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const auto [since, device] = candidates.at(i);
        if (i < excess || now - since >= m_offlineLifetimeMs) {
            // Row numbers are collected while the list is unchanged and removed in one call;
            // removing them one at a time here would shift the later ones.
            rows.append(rowOf(device));
            gone.append(device);
        } else {
            ++kept;
        }
    }
    if (!rows.isEmpty()) {
        qCDebug(lcDeviceModel) << "Dropping" << rows.size()
                               << "offline rows of fixtures outside the layout";
        // The rows leave the views before the devices are deleted, so no row refers to a dead
        // device. deleteLater() keeps the pointers valid until control returns to the event loop.
        removeDeviceRows(rows);
        for (Device *device : std::as_const(gone))
            device->deleteLater();
    }
    m_sweepTimer->stop();
    if (kept > 0) {
        // The kept candidates are the last ones, so with 5 candidates and 3 kept the oldest
        // survivor is at index 2. If it went offline at 10000 ms, the lifetime is 60000 and the
        // clock shows 25000, the timer is set to 45000 ms.
        const qint64 oldest = candidates.at(candidates.size() - kept).first;
        m_sweepTimer->start(int(qMax<qint64>(0, oldest + m_offlineLifetimeMs - now)));
    }
}

// Added makes a row or puts an existing one online, Apply fills it with the fixture's report, and
// Removed marks it offline but leaves the row in place. An Apply for an id that has no row is
// ignored, so Added has to come first.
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
        // A report marked as timed out does not show that the fixture was there, so the time it
        // was last seen stays.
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
        // Copies name, resolution and stream from the device into the layout, so it has to follow
        // the setters for these.
        keepReport(device);
        device->setAddressConflict(payload.addressConflict);
        break;
    case Action::Added:
        qCDebug(lcDeviceModel) << "Adding new fixture";
        if (!device) {
            // A fixture forgotten earlier is a new row now; the parked one is stale.
            if (Device *parked = m_parked.take(id))
                parked->deleteLater();
            // The name is a placeholder until the first Apply brings the real one. A fixture that
            // already has a row, such as one from the layout, skips this and keeps its placement.
            device = addDevice(id, new Device(id, u"New Device"_s, this));
        }
        device->setOnlineStatus(true);
        // Without this a later absence would be counted from the earlier one, and the row dropped
        // too soon.
        m_offlineSince.remove(device);
        break;
    case Action::Removed:
        qCDebug(lcDeviceModel) << "setting fixture to offline";
        if (!device) {
            qCDebug(lcDeviceModel) << "Device not found for removal";
            return;
        }
        // wentOffline and the sweep test isOnline(), so the state is set before they run.
        device->setOnlineStatus(false);
        wentOffline(device);
        break;
    default:
        qCDebug(lcDeviceModel) << "Unknown action for Fixture message";
        break;
    }
    notifySoon();
}

void DeviceModel::onMessageReceived(const Message<Event::FixtureStatistics> &message)
{
    const auto &payload = message.payload;
    Device *device = m_devicesById.value(quint64(payload.fixtureId));
    if (!device)
        return;
    // The values are matched by position, so their order must be that of the members of
    // Device::Statistics.
    device->setStatistics({ payload.roundTripSamples, payload.roundTripMeanMs,
                            payload.roundTripDeviationMs, payload.statusRequestsSent,
                            payload.statusRequestsUnanswered, payload.datagramsWrittenPerSecond,
                            payload.datagramsFailedPerSecond });
    notifySoon();
}

// Only the arrival of the message counts here; its content is not used beyond the log line.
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

// Makes an offline row from a layout entry. It does not put the entry into the store; callers for
// which the entry is new do that themselves.
void DeviceModel::addAbsentDevice(const LayoutEntry &entry)
{
    auto *device = new Device(entry.id, entry.name, this);
    // Undoes what the constructor assumes, online and seen now. It must come before applyEntry,
    // because showRequestedPlacement acts on offline devices alone. The invalid date below makes
    // LastSeenRole give nothing.
    device->setOnlineStatus(false);
    device->setLastSeen(QDateTime());
    device->setResolution(entry.resolution);
    device->setStreamIndex(entry.stream);
    // Complete before it becomes a row: no row notifications, which would each search the list.
    applyEntry(device, entry);
    addDevice(entry.id, device);
}

// Takes over the placement alone. Name, resolution and stream are left to the callers, because an
// online fixture reports its own.
void DeviceModel::applyEntry(Device *device, const LayoutEntry &entry)
{
    device->setAppSettings(entry.placement);
    showRequestedPlacement(device);
}

// Nothing reports the placement of an offline fixture, so the one it will be sent stands for
// it: the views draw and move it there.
void DeviceModel::showRequestedPlacement(Device *device)
{
    // A fixture that does not use the application's settings keeps its last reported placement, as
    // the requested one would not apply to it.
    if (!device->isOnline() && device->useAppSettings())
        device->setReportedSettings(device->appSettings());
}

// Stores the requested placement in the layout and adds an entry if the fixture has none. This is
// how a fixture that a user places becomes part of the layout, after which its row is no longer
// swept while offline.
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
        // A device that has not reported a stream has index -1, which is stored as 0.
        entry->stream = std::max(0, device->streamIndex());
    }
    entry->placement = device->appSettings();
    m_layout->setEntry(*entry);
    keepReport(device);
}

// Refreshes the descriptive part of an existing entry and leaves its placement alone. A report
// does not add a fixture to the layout; that takes a placement. Offline devices are skipped, as
// their values are not a current report.
void DeviceModel::keepReport(const Device *device)
{
    if (!m_layout || !device->isOnline())
        return;
    std::optional<LayoutEntry> entry = m_layout->entry(device->deviceId());
    if (!entry)
        return;
    entry->name = device->name();
    entry->resolution = device->resolution();
    // An unknown stream, -1, must not overwrite the one in the layout.
    if (device->streamIndex() >= 0)
        entry->stream = device->streamIndex();
    m_layout->setEntry(*entry);
}

// Needs a layout store, which both callers make sure of. It sends what the devices hold and not
// the entries themselves, so an edit made since loading is included.
void DeviceModel::publishLayout()
{
    for (const LayoutEntry &entry : m_layout->entries()) {
        if (const Device *device = m_devicesById.value(entry.id))
            publishFixtureMessage(device);
    }
}

// Returns the text to show the user, on success as well as on failure.
QString DeviceModel::exportLayout(const QUrl &file)
{
    // Empty for a URL that is not a local file, such as a web address.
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

// Starts an import that goes on after the call returns; refusals and the final report arrive
// through layoutImported. When the file has been read, readyToApply leads to a preview, and
// applyImport or cancelImport decides what happens next. Until then nothing in the model or the
// layout has changed.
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
    // m_import stays set from the start until the end or a cancel, the wait for the user's
    // decision included, so there is one import at a time.
    if (m_import) {
        Q_EMIT layoutImported(
                tr("An import is still under way; %1 was not imported.").arg(path));
        return;
    }
    // The call has just set the notice that is reported here as the reason.
    if (refusesLayoutChange()) {
        Q_EMIT layoutImported(m_followNotice);
        return;
    }
    m_import = new LayoutImport(
            m_layout, path, [this](const LayoutEntry &entry) { return importEntry(entry); },
            this);
    connect(m_import, &LayoutImport::readyToApply, this, [this] {
        // importPending() turns true with this line, so it comes before the signal that announces
        // it.
        m_importReady = true;
        Q_EMIT importPendingChanged();
        const QList<LayoutEntry> &entries = m_import->contents().entries;
        int moving = 0;
        const QStringList lines = importPreview(entries, &moving);
        Q_EMIT importPreviewReady(m_import->path(), moving, lines, int(entries.size()));
    });
    connect(m_import, &LayoutImport::finished, this, [this](const QString &report) {
        // Deleted later, because this code runs inside a signal of the object itself.
        m_import->deleteLater();
        m_import = nullptr;
        // The state is taken out and reset before the first signal below, so a slot sees the
        // import as finished and may start another. wasPending is false if the import ended before
        // readyToApply, and importPendingChanged is then not emitted.
        const bool wasPending = std::exchange(m_importReady, false);
        const FixtureChanges changes = std::exchange(m_importChanges, {});
        if (wasPending)
            Q_EMIT importPendingChanged();
        // The whole import is announced as one action, with the records of the fixtures it
        // changed, and not as one action per fixture.
        if (!changes.isEmpty())
            Q_EMIT layoutActionDone(tr("Import Layout"), changes);
        Q_EMIT layoutImported(report);
    });
}

bool DeviceModel::importPending() const
{
    return m_import && m_importReady;
}

void DeviceModel::applyImport()
{
    if (!importPending())
        return;
    m_import->apply();
}

void DeviceModel::cancelImport()
{
    if (!importPending())
        return;
    // Deleting the import drops its connections, so no finished report follows a cancel. The
    // member is cleared first, so it does not point to an object being destroyed.
    delete std::exchange(m_import, nullptr);
    m_importReady = false;
    Q_EMIT importPendingChanged();
}

// One line per fixture that the entries move, turn or add, in file order, up to
// kImportPreviewLines of them (a line more says how many are left out, so that a huge file does
// not stall the window for its text); moving counts them all.
QStringList DeviceModel::importPreview(const QList<LayoutEntry> &entries, int *moving) const
{
    // Gives for example "(10, 20) 90.00" followed by a degree sign.
    const auto placementText = [](const FixtureSettings &placement) {
        return u"(%1, %2) %3\u00b0"_s.arg(placement.position.x())
                .arg(placement.position.y())
                .arg(double(placement.rotation), 0, 'f', 2);
    };
    QStringList lines;
    *moving = 0;
    for (const LayoutEntry &entry : entries) {
        const Device *device = m_devicesById.value(entry.id);
        // Compared with the requested placement, which an import would replace, and not with the
        // reported one, which may lag behind it.
        if (device && device->appSettings() == entry.placement)
            continue;
        if (++*moving > kImportPreviewLines)
            continue;
        const QString name = device ? device->name() : entry.name;
        const QString who = u"%1 (%2)"_s.arg(name, LayoutFile::idText(entry.id));
        if (!device) {
            lines.append(tr("%1: new, at %2").arg(who, placementText(entry.placement)));
            continue;
        }
        lines.append(tr("%1: %2 to %3%4")
                             .arg(who, placementText(device->shownSettings()),
                                  placementText(entry.placement),
                                  device->isOnline() ? QString() : tr(" (offline)")));
    }
    if (*moving > kImportPreviewLines)
        lines.append(tr("... and %n more", nullptr, *moving - kImportPreviewLines));
    return lines;
}

// Called by LayoutImport for an entry of the file. An unknown fixture becomes an offline row; an
// online one takes just the placement; an offline one takes name, resolution and stream as well.
// The result tells the import which case it was.
LayoutImport::Applied DeviceModel::importEntry(const LayoutEntry &entry)
{
    // Taken before anything changes, since addAbsentDevice below may create the row that this
    // record must show as absent.
    const FixtureRecord before = fixtureRecord(entry.id);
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
    // The entry is stored as the file has it. For an online fixture keepReport then puts the
    // reported name, resolution and stream back over the file's.
    m_layout->setEntry(entry);
    keepReport(device);
    // Online fixtures take it at once; for the others the library holds it.
    publishFixtureMessage(device);
    FixtureRecord after = fixtureRecord(entry.id);
    // A fixture that already matched the file leaves no record, so undoing the import does not
    // touch it.
    if (after != before)
        m_importChanges.append({ before, std::move(after) });
    return applied;
}

// Spreads fixtures that have no placement yet over a grid and returns how many it placed; 0 also
// stands for a refusal while following a master.
int DeviceModel::arrangeUnplacedFixtures(QSize frame)
{
    if (refusesLayoutChange())
        return 0;
    if (frame.isEmpty())
        frame = kDefaultFrame;
    QList<Device *> unplaced;
    for (Device *device : std::as_const(m_devices)) {
        // Position (0, 0) alone does not make a fixture unplaced: one that the layout holds at the
        // origin stays there, and so does one that uses its own console placement.
        if (device->useAppSettings() && device->coordinates() == QPoint()
            && !(m_layout && m_layout->contains(device->deviceId())))
            unplaced.append(device);
    }
    if (unplaced.isEmpty())
        return 0;
    FixtureChanges changes;
    // Ordered by id, so the same fixtures get the same cells whatever order they appeared in.
    std::sort(unplaced.begin(), unplaced.end(), [](const Device *a, const Device *b) {
        return a->deviceId() < b->deviceId();
    });

    // Columns and rows in about the frame's proportions, every cell the same size, each
    // fixture's outline centred in its cell.
    const auto count = int(unplaced.size());
    // For 10 fixtures in 1920 x 1080 the root of 10 x 1.78 is about 4.2, giving 5 columns, 2 rows
    // and cells of 384 x 540. The clamp matters for very wide frames: 2 fixtures in 10000 x 100
    // would ask for 15 columns and get 2, which keeps the cells from becoming needlessly narrow.
    const double aspect = double(frame.width()) / frame.height();
    const int columns = std::clamp(int(std::ceil(std::sqrt(count * aspect))), 1, count);
    const int rows = (count + columns - 1) / columns;
    const int cellWidth = frame.width() / columns;
    const int cellHeight = frame.height() / rows;
    for (int i = 0; i < count; ++i) {
        Device *device = unplaced.at(i);
        const QSize outline = device->outerProportions();
        FixtureChange change { fixtureRecord(device->deviceId()), {} };
        // Starts from the requested settings, so zoom and rotation are kept and just the position
        // is replaced.
        FixtureSettings placement = device->appSettings();
        // In the grid of 384 x 540 cells, fixture 7 with a 62 x 44 outline is in column 2, row 1,
        // and lands at (768 + 161, 540 + 248), which is (929, 788). An outline larger than its
        // cell starts at the cell's corner, because the offset is not allowed below 0.
        placement.position = QPoint((i % columns) * cellWidth
                                            + std::max(0, (cellWidth - outline.width()) / 2),
                                    (i / columns) * cellHeight
                                            + std::max(0, (cellHeight - outline.height()) / 2));
        device->setAppSettings(placement);
        showRequestedPlacement(device);
        keepPlacement(device);
        publishFixtureMessage(device);
        change.after = fixtureRecord(device->deviceId());
        changes.append(change);
    }
    Q_EMIT layoutActionDone(tr("Arrange Unplaced Fixtures"), changes);
    return count;
}

// Takes the selected fixtures out of the layout and announces this as one action that can be
// undone. The work is done by restoreFixture, so forgetting, undo and redo share one path.
void DeviceModel::forgetFixtures(const QModelIndexList &indexes)
{
    if (refusesLayoutChange())
        return;
    // Ids are collected before anything is forgotten, because parking an offline device shifts the
    // rows after it.
    QList<quint64> forgotten;
    for (int row : sourceRows(indexes))
        forgotten.append(m_devices.at(row)->deviceId());
    std::sort(forgotten.begin(), forgotten.end());
    FixtureChanges changes;
    for (quint64 id : std::as_const(forgotten)) {
        FixtureChange change { fixtureRecord(id), {} };
        // A record with an id but neither a row nor an entry describes a forgotten fixture, and
        // restoreFixture brings that state about.
        change.after.id = id;
        restoreFixture(change.after);
        // Read back instead of assumed: an online fixture loses its layout entry but keeps its
        // row, so the record has to show it as listed.
        change.after = fixtureRecord(id);
        changes.append(change);
    }
    if (!changes.isEmpty())
        Q_EMIT layoutActionDone(tr("Forget Fixture"), changes);
}

void DeviceModel::saveLayout()
{
    if (m_layout)
        m_layout->flush();
}

// A snapshot of what an undo needs: the layout entry, whether there is a row, and the requested
// placement. Row and layout are looked up separately, as a fixture can be in one without the
// other. The device's placement goes before that of the entry.
FixtureRecord DeviceModel::fixtureRecord(quint64 id) const
{
    FixtureRecord record;
    record.id = id;
    if (m_layout)
        record.entry = m_layout->entry(id);
    if (const Device *device = m_devicesById.value(id)) {
        record.listed = true;
        record.placement = device->appSettings();
    } else if (record.entry) {
        record.placement = record.entry->placement;
    }
    return record;
}

// Brings a fixture to the state in the record; undo passes the record from before a change, redo
// the one from after it. Row, layout entry and the library's copy are changed together so that
// they agree afterwards.
void DeviceModel::restoreFixture(const FixtureRecord &record)
{
    // An undo or redo on a backup: the master's layout stands.
    if (refusesLayoutChange())
        return;
    Device *device = m_devicesById.value(record.id);
    if (!record.listed) {
        if (m_layout)
            m_layout->remove(record.id);
        publishForgotten(record.id);
        // An online fixture is still there and keeps its row; an offline one has no reason to be
        // shown once it is forgotten.
        if (device && !device->isOnline())
            parkDevice(device);
        return;
    }
    if (!device) {
        // The parked device is preferred, since it still has what an entry does not hold, such as
        // versions and statistics. With neither a parked device nor an entry there is nothing to
        // build a row from.
        if (Device *parked = m_parked.take(record.id)) {
            device = addDevice(record.id, parked);
        } else if (record.entry) {
            addAbsentDevice(*record.entry);
            device = m_devicesById.value(record.id);
        } else {
            return;
        }
    }
    device->setAppSettings(record.placement);
    showRequestedPlacement(device);
    if (m_layout) {
        // The record decides both ways: a fixture that had no entry before the change must lose
        // the one that the change gave it.
        if (record.entry)
            m_layout->setEntry(*record.entry);
        else
            m_layout->remove(record.id);
    }
    publishFixtureMessage(device);
    // Out of the layout, the library holds nothing for it either, as after a Forget.
    if (!record.entry)
        publishForgotten(record.id);
}

void DeviceModel::publishForgotten(quint64 id)
{
    // The library drops the placement it holds for the id; a fixture on the segment keeps the
    // one it has.
    Message<Command::Fixture> message;
    message.header.action = Action::Removed;
    message.payload.fixtureId = qint64(id);
    // Sent through the pacer and not directly, so that a placement still held for this id is
    // dropped and cannot go out after the removal.
    m_pacer->submit(message);
}

// Goes through setData, so the refusal, the layout, the command and the row signal are the same as
// for an edit from a view. A row out of range gives an invalid index, and nothing happens.
void DeviceModel::requestPlacement(int row, const FixtureSettings &placement)
{
    setData(index(row, 0), QVariant::fromValue(placement), AppSettingsRole);
}

// Out of the list but kept, so that undoing the Forget brings back the fixture as it was.
void DeviceModel::parkDevice(Device *device)
{
    removeDevice(device);
    // Brought back by addDevice, which connects it again.
    disconnect(device, &Device::changed, this, nullptr);
    // At most one device is parked per id; an older one is deleted when another takes its place.
    // Parked devices still have the model as parent and are destroyed with it.
    if (Device *stale = m_parked.value(device->deviceId()); stale && stale != device)
        stale->deleteLater();
    m_parked.insert(device->deviceId(), device);
}

QString DeviceModel::layoutSaveFailure() const
{
    return m_layout ? m_layout->saveFailure() : QString();
}

// Offered only while the notice about the layout is shown. Dismissing the notice empties the URL,
// but the file itself is not touched by that.
QUrl DeviceModel::layoutBackup() const
{
    if (!m_layout || m_layoutNotice.isEmpty() || m_layout->backupPath().isEmpty())
        return {};
    return QUrl::fromLocalFile(m_layout->backupPath());
}

// Follows the same rule as layoutBackup: empty without a notice.
QUrl DeviceModel::layoutMovedAside() const
{
    if (!m_layout || m_layoutNotice.isEmpty() || m_layout->movedAsidePath().isEmpty())
        return {};
    return QUrl::fromLocalFile(m_layout->movedAsidePath());
}

void DeviceModel::dismissLayoutNotice()
{
    if (m_layoutNotice.isEmpty())
        return;
    m_layoutNotice.clear();
    Q_EMIT layoutNoticeChanged();
}

// More than a test: while following, it also sets the notice that tells the user why. It should
// therefore be called just when a change is being attempted, and before any part of it is made.
bool DeviceModel::refusesLayoutChange()
{
    if (!m_following)
        return false;
    setFollowNotice(tr("This controller is a backup and shows the layout of the master %1. "
                       "Make layout changes on the master; nothing was changed here.")
                            .arg(m_followedMaster));
    return true;
}

void DeviceModel::setFollowNotice(const QString &notice)
{
    // A second refusal with the same text does not signal again unless the notice was dismissed in
    // between.
    if (notice == m_followNotice)
        return;
    m_followNotice = notice;
    Q_EMIT followNoticeChanged();
}

void DeviceModel::dismissFollowNotice()
{
    setFollowNotice({});
}

// Applies the master's layout. The order matters: the own layout is saved first, then fixtures
// that left the show are removed, then placements are applied, so an id both removed and placed
// ends up placed.
void DeviceModel::onMessageReceived(const Message<Event::ShowState> &message)
{
    const auto &payload = message.payload;
    // The low 32 bits of the id are shown as 8 hex digits, so an id of 0x1a2b appears as
    // 0x00001a2b after the host's name.
    const QString master = payload.following
            ? u"%1 (0x%2)"_s.arg(payload.masterName.isEmpty() ? tr("unnamed host")
                                                              : payload.masterName)
                      .arg(quint32(quint64(payload.masterId)), 8, 16, QChar(u'0'))
            : QString();
    // Show states can repeat, so the log line and the signal come only when the master or the
    // following itself changes.
    if (payload.following != m_following || master != m_followedMaster) {
        m_following = payload.following;
        m_followedMaster = master;
        qCInfo(lcDeviceModel).noquote()
                << (m_following ? u"Following the layout of the master %1"_s.arg(master)
                                : u"No longer following a master's layout"_s);
        Q_EMIT followingChanged();
    }
    // When following ends, the placements last taken from the master stay in the list and in the
    // layout.
    if (!payload.following)
        return;
    // Has to run before the loops below, which overwrite the store that it copies.
    if (payload.replacesOwn)
        keepReplacedLayout();
    if (payload.whole) {
        QSet<quint64> listed;
        for (const ShowPlacement &placement : payload.placements)
            listed.insert(quint64(placement.fixtureId));
        // A whole state also removes what it does not mention. The ids are gathered before
        // unfollow is called, because unfollow takes rows out of the list being walked.
        QList<quint64> gone;
        for (const Device *device : std::as_const(m_devices)) {
            if (!listed.contains(device->deviceId()))
                gone.append(device->deviceId());
        }
        if (m_layout) {
            // The layout can hold fixtures that have no row; these must go as well. The second
            // test avoids listing an id twice.
            for (const LayoutEntry &entry : m_layout->entries()) {
                if (!listed.contains(entry.id) && !gone.contains(entry.id))
                    gone.append(entry.id);
            }
        }
        for (const quint64 id : std::as_const(gone))
            unfollow(id);
    }
    for (const qint64 id : payload.removed)
        unfollow(quint64(id));
    for (const ShowPlacement &placement : payload.placements)
        followPlacement(placement);
}

// The layout as this controller had it, before the master's replaces it: beside the layout
// file, named by the time.
void DeviceModel::keepReplacedLayout()
{
    if (!m_layout)
        return;
    const QString stem = m_layout->path() + u".replaced-"_s
            + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    // A second replacement within the same second must not overwrite the first one's file.
    QString path = stem;
    // A second file in the same second ends in -2, a third in -3.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + u"-%1"_s.arg(n);
    QString error;
    // A failed copy does not stop the replacement: the master's layout is applied either way, and
    // the notice says whether the old one was kept.
    if (m_layout->writeTo(path, &error)) {
        qCWarning(lcDeviceModel).noquote()
                << "The layout of the master" << m_followedMaster
                << "replaces this controller's own; its own is kept in" << path;
        setFollowNotice(tr("The master %1 had another layout: this controller now shows the "
                           "master's. Its own layout is kept in %2.")
                                .arg(m_followedMaster, path));
    } else {
        qCWarning(lcDeviceModel).noquote()
                << "The layout of the master" << m_followedMaster
                << "replaces this controller's own, which could not be kept in" << path << ":"
                << error;
        setFollowNotice(tr("The master %1 had another layout: this controller now shows the "
                           "master's. Its own could not be kept in %2: %3")
                                .arg(m_followedMaster, path, error));
    }
}

// Takes one fixture's placement from the master into the row and the layout. Unlike importEntry it
// sends no command and records no change for an undo.
void DeviceModel::followPlacement(const ShowPlacement &placement)
{
    const auto id = quint64(placement.fixtureId);
    Device *device = m_devicesById.value(id);
    if (!device) {
        LayoutEntry entry;
        entry.id = id;
        entry.name = placement.name;
        entry.stream = placement.stream;
        entry.placement = placement.placement;
        addAbsentDevice(entry);
        device = m_devicesById.value(id);
    } else {
        device->setAppSettings(placement.placement);
        showRequestedPlacement(device);
    }
    if (!m_layout)
        return;
    std::optional<LayoutEntry> entry = m_layout->entry(id);
    if (!entry) {
        entry.emplace();
        entry->id = id;
        // A device without a valid resolution must not put one into the layout, so the entry then
        // keeps its default.
        entry->resolution = device->resolution().isValid() ? device->resolution()
                                                           : entry->resolution;
    }
    // An empty name from the master leaves the name already in the entry.
    if (!placement.name.isEmpty())
        entry->name = placement.name;
    entry->stream = placement.stream;
    entry->placement = placement.placement;
    // The store is touched only if the entry is new or differs, so a repeated state from the
    // master causes no change there.
    if (!m_layout->entry(id) || !(*m_layout->entry(id) == *entry))
        m_layout->setEntry(*entry);
}

// A fixture that is no longer part of the master's show leaves the layout; an offline row of it
// goes too.
void DeviceModel::unfollow(quint64 id)
{
    if (m_layout)
        m_layout->remove(id);
    Device *device = m_devicesById.value(id);
    // An online fixture keeps its row, as it is still present. An offline one is deleted and not
    // parked, so m_parked has nothing from which restoreFixture could bring it back.
    if (device && !device->isOnline()) {
        removeDevice(device);
        device->deleteLater();
    }
}
