#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelection>
#include <QList>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

class Device;

/// The fixtures the library has reported during this run, one row per fixture in order of
/// appearance; rows are never removed (a fixture that goes away turns offline). Fed by the
/// library's fixture events; every edit and every selection change is sent back as a fixture
/// command.
///
/// Lives in the main thread, where the bus delivers its events.
class DeviceModel : public QAbstractTableModel,
                    public Subscriber<MessageCatalog::Event>,
                    public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(bool snapEnabled READ snapEnabled WRITE setSnapEnabled NOTIFY snapEnabledChanged)
    Q_PROPERTY(bool editModeEnabled READ editModeEnabled WRITE setEditModeEnabled NOTIFY
                       editModeEnabledChanged)

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        IdRole,
        MacRole,
        IpRole,
        ResolutionRole,
        CoordinatesRole,
        LastSeenRole,
        EnabledRole,
        ModelRole,
        ZoomRole,
        RotationRole,
        StreamIndexRole,
        LostPacketCountRole,
        LatencyAvgMsRole,
        LatencyVarMsRole,
        OnlineStatusRole,
        OsVersionRole,
        SoftwareVersionRole,
        AppSettingsRole,
        FixtureSettingsRole,
        ReportedSettingsRole,
        UseAppSettingsRole,
        helper_numberRoles = UseAppSettingsRole,
        OuterProportionsRole,
        TypeRole,
        ValueRole,
        AddressConflictRole,
        OversizedRole,
    };
    Q_ENUM(Roles)

    static constexpr int kColumnCount = 22;

    explicit DeviceModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// The device of a row, or null outside the model.
    Q_INVOKABLE QObject *get(int row) const;

    Device *addDevice(quint64 id, Device *device);
    void connectDevice(Device *device);
    /// Remove the row, not the object (it stays a child of the model).
    void removeDevice(Device *device);
    void removeDeviceById(quint64 id);
    /// Sends the device's requested placement and highlight flag to the library.
    void publishFixtureMessage(const Device *device);

    bool snapEnabled() const { return m_snapEnabled; }
    void setSnapEnabled(bool value);
    bool editModeEnabled() const { return m_editModeEnabled; }
    void setEditModeEnabled(bool value);

public Q_SLOTS:
    /// Selection of a view over this model (indexes of a proxy over it): each selected or
    /// deselected fixture gets its highlight flag and one command.
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

Q_SIGNALS:
    void snapEnabledChanged();
    void editModeEnabledChanged();

private Q_SLOTS:
    void onMessageReceived(const Message<MessageCatalog::Event::Fixture> &message);
    void onMessageReceived(const Message<MessageCatalog::Event::FixturePool> &message);

private:
    int rowOf(const Device *device) const;
    void announceRowChanged(const Device *device);
    QVariant columnValue(const Device *device, int column) const;
    bool setColumnValue(Device *device, int column, const QVariant &value);
    bool setRoleValue(Device *device, int role, const QVariant &value);
    QSet<int> sourceRows(const QItemSelection &selection) const;

    QList<Device *> m_devices; // children of the model
    QHash<quint64, Device *> m_devicesById;
    bool m_snapEnabled = false;
    bool m_editModeEnabled = false;
};
