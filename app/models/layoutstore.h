#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "layoutentry.h"
#include "layoutfile.h"
#include "layoutworker.h"

class QThread;
class QTimer;

/// The layout file: every fixture placement this application commands, by fixture id, kept
/// across runs. Changes are written atomically (a new file renamed over the old) shortly after
/// they are made, at most once per kSaveDelayMs however often they come, and at the latest when
/// the application quits or the store goes. The store hands the changes to a worker thread of
/// its own, which keeps the whole layout too, turns it into bytes and writes them: a save costs
/// the main thread in proportion to what changed, and neither a large layout nor a slow disk
/// stalls the window.
///
/// A write that fails, or takes longer than kStalledWriteMs, is reported through saveFailure(); a
/// failed one is tried again with the next change and every kRetryDelayMs until one succeeds.
///
/// Every successful save also leaves the same bytes in a backup beside the file (kBackupSuffix),
/// so that the last good layout survives whatever later happens to the file.
///
/// A file that cannot be read is never overwritten: it is moved aside under a time-stamped name;
/// the store starts with the entries of it that could be read whole (none when the file could
/// not be parsed at all), so that those fixtures keep their placements until the user decides
/// what to load (the backup or the moved-aside file, through an import). A path that holds
/// something other than a regular file (a named pipe, a folder, a device) is neither opened nor
/// replaced: the store starts empty and saves nothing.
///
/// Lives in the main thread.
class LayoutStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSaveDelayMs = 250;
    static constexpr QLatin1StringView kBackupSuffix { ".bak" };
    /// After a failed write, how soon the next attempt comes without a change.
    static constexpr int kRetryDelayMs = 3000;
    /// A write under way this long is reported as a failure until it ends.
    static constexpr int kStalledWriteMs = 5000;
    /// How long the end of the store waits for its last write. A disk that takes longer (a dead
    /// one) does not hold up the end of the program: the write is then left to finish alone.
    static constexpr int kFinalWriteWaitMs = 2000;

    /// The file is read at once.
    explicit LayoutStore(const QString &path, QObject *parent = nullptr);
    /// Writes through write, called in the worker thread, instead of the atomic file write.
    LayoutStore(const QString &path, LayoutWorker::WriteFunction write, QObject *parent = nullptr);
    ~LayoutStore() override;

    /// layout.json in the application's per-user data folder.
    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] QString path() const { return m_path; }
    /// Why the file was not taken at the start (it could not be read, or is no regular file)
    /// and what became of it; empty when it was.
    [[nodiscard]] QString problem() const { return m_problem; }
    /// Where a file that could not be read was moved to at the start; empty otherwise.
    [[nodiscard]] QString movedAsidePath() const { return m_asidePath; }
    /// The backup of the last successful save, when one exists; empty otherwise.
    [[nodiscard]] QString backupPath() const;
    /// While saving fails: the path and why the last write failed; empty otherwise.
    [[nodiscard]] QString saveFailure() const { return m_saveFailure; }

    /// In the order of their ids.
    [[nodiscard]] QList<LayoutEntry> entries() const { return m_entries.values(); }
    [[nodiscard]] bool contains(quint64 id) const { return m_entries.contains(id); }
    [[nodiscard]] std::optional<LayoutEntry> entry(quint64 id) const;

    /// Adds or replaces the fixture's entry; a change is saved soon.
    void setEntry(const LayoutEntry &entry);
    /// False when the layout did not hold the id.
    bool remove(quint64 id);

    /// Hands pending changes to the worker now, without waiting for the write.
    void flush();
    /// Writes the whole layout to another file (an export), in the calling thread; false with
    /// the reason.
    [[nodiscard]] bool writeTo(const QString &path, QString *error) const;
    /// Reads and parses a layout file in the worker thread, for an import; importRead() brings
    /// what it held.
    void readForImport(const QString &path);

Q_SIGNALS:
    /// saveFailure() changed: a new reason why writes fail, or a write succeeded again.
    void saveFailureChanged();
    void importRead(const QString &path, const LayoutFile::Contents &contents);

private:
    void load();
    void moveAside(const QString &reason, qsizetype kept);
    void takeEntries(const LayoutFile::Contents &contents);
    void refuse(const QString &reason);
    void scheduleSave();
    void sendChanges();
    void onWritten(const QString &error);
    void setSaveFailure(const QString &reason);
    void stopWorker();

    const QString m_path;
    QMap<quint64, LayoutEntry> m_entries;
    QJsonObject m_unknownFields;
    QString m_problem;
    QString m_asidePath;
    QString m_saveFailure;
    // Set when the file must not be replaced: an unreadable one that could not be moved aside,
    // or something other than a regular file.
    bool m_saveBlocked = false;
    // Changes the file does not hold yet, nor a write under way.
    bool m_dirty = false;
    // Not handed over to the worker yet.
    LayoutWorker::Changes m_changes;
    int m_writesUnderWay = 0;
    QTimer *m_saveTimer; // child
    QTimer *m_stallTimer; // child, runs while a write is under way
    std::unique_ptr<QThread> m_thread;
    LayoutWorker *m_worker; // lives in m_thread, deleted when it finishes
};
