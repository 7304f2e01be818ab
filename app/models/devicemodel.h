#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QModelIndexList>
#include <QSize>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QUrl>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include "fixturerecord.h"
#include "device.h"
#include "layoutimport.h"

class CommandPacer;
class LayoutStore;
class QTimer;
struct LayoutEntry;

/// The fixtures the library has reported during this run, one row per fixture in order of
/// appearance; a fixture that goes away turns offline. Fed by the library's fixture and
/// statistics events; every edit and every selection change is sent back as a fixture command.
///
/// Bounded: the offline row of a fixture the layout does not hold goes after
/// offlineRowLifetimeMs, and of such rows at most maximumOfflineRows stay (the longest offline
/// goes first). Fixtures of the layout keep their rows for the whole run.
///
/// Coalesced: what the library reports is applied to the devices at once, but the views hear of
/// it at most once per kNotifyIntervalMs: then each changed row is signalled once, with the roles
/// that changed (adjacent rows with the same roles in one signal). The first report after a
/// quiet interval is signalled at once. A write through setData() is signalled at once, for its
/// row, together with what of the row was waiting (which then does not come again).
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
    QML_ELEMENT
    Q_PROPERTY(bool snapEnabled READ snapEnabled WRITE setSnapEnabled NOTIFY snapEnabledChanged)
    Q_PROPERTY(bool editModeEnabled READ editModeEnabled WRITE setEditModeEnabled NOTIFY
                       editModeEnabledChanged)
    Q_PROPERTY(QString layoutNotice READ layoutNotice NOTIFY layoutNoticeChanged)
    Q_PROPERTY(QString layoutSaveFailure READ layoutSaveFailure NOTIFY layoutSaveFailureChanged)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)
    Q_PROPERTY(QString followedMaster READ followedMaster NOTIFY followingChanged)
    Q_PROPERTY(QString followNotice READ followNotice NOTIFY followNoticeChanged)
    Q_PROPERTY(bool importPending READ importPending NOTIFY importPendingChanged)
    Q_PROPERTY(QUrl layoutBackup READ layoutBackup NOTIFY layoutNoticeChanged)
    Q_PROPERTY(QUrl layoutMovedAside READ layoutMovedAside NOTIFY layoutNoticeChanged)
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)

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
        // What the controller measured; undefined (an invalid value) where nothing measured it.
        RoundTripMeanMsRole,
        RoundTripDeviationMsRole,
        RoundTripSamplesRole,
        StatusRequestsSentRole,
        StatusRequestsUnansweredRole,
        DatagramsWrittenPerSecondRole,
        DatagramsFailedPerSecondRole,
        OutsideFrameRole,
    };
    Q_ENUM(Roles)

    static constexpr int kColumnCount = 22;
    /// At most this many fixtures are listed by an import's preview.
    static constexpr int kImportPreviewLines = 500;
    static constexpr int kNotifyIntervalMs = 250;
    static constexpr int kDefaultOfflineRowLifetimeMs = 5 * 60 * 1000;
    static constexpr int kDefaultMaximumOfflineRows = 256;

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

    /// How long the offline row of a fixture outside the layout stays, and how many such rows
    /// at most; the defaults are kDefaultOfflineRowLifetimeMs and kDefaultMaximumOfflineRows.
    void setOfflineRowLimits(int lifetimeMs, int maximumRows);
    int offlineRowLifetimeMs() const { return m_offlineLifetimeMs; }
    int maximumOfflineRows() const { return m_maximumOfflineRows; }

    /// The layout store, or null for a model without one.
    LayoutStore *layoutStore() const { return m_layout; }

    /// Writes the layout, absent fixtures included, to a file; the text says what was done.
    Q_INVOKABLE QString exportLayout(const QUrl &file);
    /// Reads a layout file to import, away from the main thread, and shows what it would move
    /// with importPreviewReady() before anything changes; applyImport() then takes the
    /// placements of every fixture the file names (online fixtures are sent theirs at once,
    /// absent ones become offline rows), cancelImport() drops it. The entries are applied in
    /// slices, so the window stays responsive; layoutImported() says at the end what was applied
    /// and what not, or at once why nothing was. One import at a time, and only into a model
    /// with a layout store: anything else is refused with a report.
    Q_INVOKABLE void importLayout(const QUrl &file);
    Q_INVOKABLE void applyImport();
    Q_INVOKABLE void cancelImport();
    /// A read import waits for applyImport() or cancelImport().
    bool importPending() const;
    /// Lays the fixtures that take the application's placement, have none saved and sit at
    /// (0, 0) out on an even grid over a frame of that size (1920 x 1080 when empty), in one
    /// step. Returns how many were placed.
    Q_INVOKABLE int arrangeUnplacedFixtures(QSize frame);
    /// Removes the fixtures of the indexes (of this model or a proxy over it) from the layout;
    /// the rows of those that are offline go too. Undoable (layoutActionDone()).
    Q_INVOKABLE void forgetFixtures(const QModelIndexList &indexes);
    /// Saves the layout file now instead of shortly.
    Q_INVOKABLE void saveLayout();

    /// The state of one fixture, to undo what an action does to it.
    [[nodiscard]] FixtureRecord fixtureRecord(quint64 id) const;
    /// Puts a fixture back into a recorded state: the row (re-added while it is absent), its
    /// entry in the layout and the requested placement, which is sent to the library; a record
    /// of a fixture that was not listed forgets it.
    void restoreFixture(const FixtureRecord &record);
    /// Writes the requested placement of a source row, keeps it in the layout and sends it.
    void requestPlacement(int row, const FixtureSettings &placement);

    /// Why the layout file could not be read, until dismissed; empty otherwise.
    QString layoutNotice() const { return m_layoutNotice; }
    Q_INVOKABLE void dismissLayoutNotice();
    /// While the layout file cannot be written: its path and why; empty otherwise.
    QString layoutSaveFailure() const;
    /// When the layout file could not be read at the start: the backup of the last save and
    /// the file moved aside, while they exist and the notice is not dismissed.
    QUrl layoutBackup() const;
    QUrl layoutMovedAside() const;

    /// While this controller is a backup: it shows the master's layout, read-only, and keeps it
    /// in its layout file. followedMaster() names the master ("host (0x1a2b3c4d)").
    bool following() const { return m_following; }
    QString followedMaster() const { return m_followedMaster; }
    /// What the user last needs to know about following: where to make a refused change, or
    /// that the master's layout replaced this controller's own and where that is kept.
    QString followNotice() const { return m_followNotice; }
    Q_INVOKABLE void dismissFollowNotice();

    bool snapEnabled() const { return m_snapEnabled; }
    void setSnapEnabled(bool value);
    bool editModeEnabled() const { return m_editModeEnabled; }
    void setEditModeEnabled(bool value);
    /// The video frame the fixtures' windows are cut from, for the "outsideframe" role;
    /// invalid while there is none.
    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(QSize value);

public Q_SLOTS:
    /// Selection of a view over this model (indexes of a proxy over it): each selected or
    /// deselected fixture gets its highlight flag and one command.
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

Q_SIGNALS:
    void snapEnabledChanged();
    void editModeEnabledChanged();
    void frameSizeChanged();
    void layoutNoticeChanged();
    void layoutSaveFailureChanged();
    void layoutImported(const QString &report);
    void followingChanged();
    void followNoticeChanged();
    void importPendingChanged();
    /// What an import would do: how many fixtures it moves or adds, a line for each (up to
    /// kImportPreviewLines), and how many entries the file holds.
    void importPreviewReady(const QString &path, int moving, const QStringList &lines,
                            int entries);
    /// An undoable action changed these fixtures (already applied).
    void layoutActionDone(const QString &text, const FixtureChanges &changes);

private Q_SLOTS:
    void onMessageReceived(const Message<MessageCatalog::Event::Fixture> &message);
    void onMessageReceived(const Message<MessageCatalog::Event::FixturePool> &message);
    void onMessageReceived(const Message<MessageCatalog::Event::ShowState> &message);
    void onMessageReceived(const Message<MessageCatalog::Event::FixtureStatistics> &message);

private:
    int rowOf(const Device *device) const;
    void markChanged(Device *device, Device::Field field);
    /// Signals now when the last signals are older than the interval, later otherwise.
    void notifySoon();
    void notifyChanges();
    void removeDeviceRows(QList<int> rows);
    void forgetRowsOf(const Device *device);
    void wentOffline(Device *device);
    void sweepOfflineRows();
    QVariant columnValue(const Device *device, int column) const;
    static QVariant statisticsValue(const Device *device, int role);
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
    /// True, with the notice that says where to make it, when a layout change is refused.
    bool refusesLayoutChange();
    void setFollowNotice(const QString &notice);
    void keepReplacedLayout();
    void followPlacement(const ShowPlacement &placement);
    void unfollow(quint64 id);
    QStringList importPreview(const QList<LayoutEntry> &entries, int *moving) const;
    void parkDevice(Device *device);
    void publishForgotten(quint64 id);

    QList<Device *> m_devices; // children of the model
    QHash<quint64, Device *> m_devicesById;
    // The row of each device; rebuilt from m_devices when rows went.
    mutable QHash<const Device *, int> m_rows;
    mutable bool m_rowsStale = false;
    // Changed roles per device not yet signalled, as bits (see devicemodel.cpp).
    QHash<Device *, quint64> m_pendingRoles;
    QTimer *m_notifyTimer; // child
    QElapsedTimer m_sinceNotified;
    // When each offline fixture outside the layout went offline, on m_clock (ms).
    QHash<Device *, qint64> m_offlineSince;
    QElapsedTimer m_clock;
    QTimer *m_sweepTimer; // child
    int m_offlineLifetimeMs = kDefaultOfflineRowLifetimeMs;
    int m_maximumOfflineRows = kDefaultMaximumOfflineRows;
    bool m_snapEnabled = false;
    bool m_editModeEnabled = false;
    QSize m_frameSize;
    LayoutStore *m_layout = nullptr; // child
    QString m_layoutNotice;
    LayoutImport *m_import = nullptr; // child, while an import runs
    bool m_importReady = false;
    FixtureChanges m_importChanges;
    // Rows taken out by Forget, kept so that an undo brings the same fixture back; children.
    QHash<quint64, Device *> m_parked;
    bool m_layoutSentToPool = false;
    bool m_following = false;
    QString m_followedMaster;
    QString m_followNotice;
    CommandPacer *m_pacer; // child
};
