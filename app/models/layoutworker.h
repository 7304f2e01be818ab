#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "layoutfile.h"

/// The layout file's work that grows with the layout or waits for the disk, away from the user
/// interface. It keeps a copy of the layout of its own, brought up to date with the changes the
/// store hands over, turns it into bytes and writes them; and it reads and parses layout files
/// to import. A large layout or a slow or stuck disk stalls this worker, never the window.
/// Requests are handled one at a time in the order they come.
///
/// Lives in a thread of its own (LayoutStore's): created without parent, moved there before the
/// thread starts, deleted when it finishes. Its functions run there.
class LayoutWorker : public QObject
{
    Q_OBJECT

public:
    /// Writes bytes to a path, returns the reason of a failure or an empty text. Called in the
    /// worker's thread.
    using WriteFunction = std::function<QString(const QString &path, const QByteArray &bytes)>;
    /// Entries changed since the last hand-over, by id; no value for an entry removed.
    using Changes = QHash<quint64, std::optional<LayoutEntry>>;

    /// After every successful write the same bytes go to backupPath too (empty: no backup).
    LayoutWorker(const QString &path, WriteFunction write, const QString &backupPath = {});

    /// The layout as the file held it at the start.
    void setLayout(const QList<LayoutEntry> &entries, const QJsonObject &unknownFields);
    /// Applies the changes to the worker's copy and writes the layout file; written() says how
    /// it went. Without changes it writes the same layout again (a retry).
    void write(const Changes &changes);
    /// Reads and parses a layout file to import; importRead() brings what it held.
    void readImport(const QString &path);

Q_SIGNALS:
    /// error is empty when the file was written.
    void written(const QString &error);
    /// What the file held; contents.error says why it could not be read or understood.
    void importRead(const QString &path, const LayoutFile::Contents &contents);

private:
    void writeBackup(const QByteArray &bytes);

    const QString m_path;
    const WriteFunction m_write;
    const QString m_backupPath;
    bool m_backupFailureLogged = false;
    QMap<quint64, LayoutEntry> m_entries;
    QJsonObject m_unknownFields;
};
