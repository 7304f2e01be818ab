#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QModelIndexList>
#include <QSize>
#include <QUrl>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include "layoutimport.h"

class CommandPacer;
class Device;
class LayoutStore;
struct LayoutEntry;

/// The fixtures the library has reported during this run, one row per fixture in order of
/// appearance; rows are never removed (a fixture that goes away turns offline). Fed by the
/// library's fixture events; every edit and every selection change is sent back as a fixture
/// command.
///
/// With a layout store, the model keeps every placement it commands in the layout: fixtures
/// the layout holds are rows from the start, offline until they appear, and the library is
/// told their placements before they do, so that a fixture is never sent another placement
/// first.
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
    Q_PROPERTY(QString layoutNotice READ layoutNotice NOTIFY layoutNoticeChanged)
    Q_PROPERTY(QString layoutSaveFailure READ layoutSaveFailure NOTIFY layoutSaveFailureChanged)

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
    /// A model whose placements persist in the layout file at layoutPath.
    DeviceModel(const QString &layoutPath, QObject *parent);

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
    /// Sends the device's requested placement and highlight flag to the library; while
    /// editModeEnabled (an edit gesture in the preview), paced: at most one command per fixture
    /// every 500 ms, the newest, and what is held goes out when the gesture ends.
    void publishFixtureMessage(const Device *device);

    /// The layout store, or null for a model without one.
    LayoutStore *layoutStore() const { return m_layout; }

    /// Writes the layout, absent fixtures included, to a file; the text says what was done.
    Q_INVOKABLE QString exportLayout(const QUrl &file);
    /// Takes the placements of every fixture the file names: online fixtures are sent theirs at
    /// once, absent ones become offline rows. The file is read away from the main thread and
    /// applied in slices, so the window stays responsive; layoutImported() says at the end what
    /// was applied and what not. One import at a time, and only into a model with a layout
    /// store: anything else is refused with a report.
    Q_INVOKABLE void importLayout(const QUrl &file);
    /// Lays the fixtures that take the application's placement, have none saved and sit at
    /// (0, 0) out on an even grid over a frame of that size (1920 x 1080 when empty), in one
    /// step. Returns how many were placed.
    Q_INVOKABLE int arrangeUnplacedFixtures(QSize frame);
    /// Removes the fixtures of the indexes (of this model or a proxy over it) from the layout;
    /// the rows of those that are offline go too.
    Q_INVOKABLE void forgetFixtures(const QModelIndexList &indexes);

    /// Why the layout file could not be read, until dismissed; empty otherwise.
    QString layoutNotice() const { return m_layoutNotice; }
    Q_INVOKABLE void dismissLayoutNotice();
    /// While the layout file cannot be written: its path and why; empty otherwise.
    QString layoutSaveFailure() const;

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
    void layoutNoticeChanged();
    void layoutSaveFailureChanged();
    void layoutImported(const QString &report);

private Q_SLOTS:
    void onMessageReceived(const Message<MessageCatalog::Event::Fixture> &message);
    void onMessageReceived(const Message<MessageCatalog::Event::FixturePool> &message);

private:
    int rowOf(const Device *device) const;
    void announceRowChanged(const Device *device);
    QVariant columnValue(const Device *device, int column) const;
    bool setColumnValue(Device *device, int column, const QVariant &value);
    bool setRoleValue(Device *device, int role, const QVariant &value);
    QSet<int> sourceRows(const QModelIndexList &indexes) const;
    void addAbsentDevice(const LayoutEntry &entry);
    void applyEntry(Device *device, const LayoutEntry &entry);
    void showRequestedPlacement(Device *device);
    void keepPlacement(const Device *device);
    void keepReport(const Device *device);
    void publishLayout();
    LayoutImport::Applied importEntry(const LayoutEntry &entry);

    QList<Device *> m_devices; // children of the model
    QHash<quint64, Device *> m_devicesById;
    bool m_snapEnabled = false;
    bool m_editModeEnabled = false;
    LayoutStore *m_layout = nullptr; // child
    QString m_layoutNotice;
    LayoutImport *m_import = nullptr; // child, while an import runs
    bool m_layoutSentToPool = false;
    CommandPacer *m_pacer; // child
};
