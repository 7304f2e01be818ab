#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>

#include "layoutentry.h"

class QTimer;

/// The layout file: every fixture placement this application commands, by fixture id, kept
/// across runs. Changes are written atomically (a new file renamed over the old) shortly after
/// they are made, at most once per kSaveDelayMs however often they come, and at the latest when
/// the application quits or the store goes. A file that cannot be read is never overwritten: it
/// is moved aside under a time-stamped name and the store starts empty.
///
/// Lives in the main thread.
class LayoutStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSaveDelayMs = 250;

    /// The file is read at once.
    explicit LayoutStore(const QString &path, QObject *parent = nullptr);
    ~LayoutStore() override;

    /// layout.json in the application's per-user data folder.
    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] QString path() const { return m_path; }
    /// Why the file could not be read at the start and where it went; empty when it could.
    [[nodiscard]] QString problem() const { return m_problem; }

    /// In the order of their ids.
    [[nodiscard]] QList<LayoutEntry> entries() const { return m_entries.values(); }
    [[nodiscard]] bool contains(quint64 id) const { return m_entries.contains(id); }
    [[nodiscard]] std::optional<LayoutEntry> entry(quint64 id) const;

    /// Adds or replaces the fixture's entry; a change is saved soon.
    void setEntry(const LayoutEntry &entry);
    /// False when the layout did not hold the id.
    bool remove(quint64 id);

    /// Writes pending changes now.
    void flush();
    /// Writes the whole layout to another file (an export); false with the reason.
    [[nodiscard]] bool writeTo(const QString &path, QString *error) const;

private:
    void load();
    void moveAside(const QString &reason);
    void scheduleSave();
    void save();

    const QString m_path;
    QMap<quint64, LayoutEntry> m_entries;
    QJsonObject m_unknownFields;
    QString m_problem;
    // Set when an unreadable file could not be moved aside: then it must not be replaced.
    bool m_saveBlocked = false;
    bool m_dirty = false;
    QTimer *m_saveTimer; // child
};
