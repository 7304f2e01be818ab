/*
 * Holds a second copy of the layout, merges change sets into it and writes the whole of it out
 * each time, the main file first and then the backup. For a layout read from disk, setLayout() has
 * to come before the first write(), or its entries and unknown fields would be missing from the
 * rewritten file. Results leave as signals, and an import touches nothing of the held copy.
 */
#include "layoutworker.h"

#include <QLoggingCategory>
#include <QThread>

#include <utility>

#include "layoutio.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcLayoutWorker, "app.layoutstore")

LayoutWorker::LayoutWorker(const QString &path, WriteFunction write, const QString &backupPath)
    : m_path(path), m_write(std::move(write)), m_backupPath(backupPath)
{
}

void LayoutWorker::setLayout(const QList<LayoutEntry> &entries, const QJsonObject &unknownFields)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_entries.clear();
    for (const LayoutEntry &entry : entries)
        m_entries.insert(entry.id, entry);
    m_unknownFields = unknownFields;
}

void LayoutWorker::write(const Changes &changes)
{
    Q_ASSERT(thread() == QThread::currentThread());
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        if (change.value())
            m_entries.insert(change.key(), *change.value());
        else
            m_entries.remove(change.key());
    }
    const QByteArray bytes = LayoutFile::serialize(m_entries.values(), m_unknownFields);
    const QString error = m_write(m_path, bytes);
    // A failed write leaves the backup untouched; the merged changes stay in m_entries for the
    // next call.
    if (error.isEmpty())
        writeBackup(bytes);
    Q_EMIT written(error);
}

// The layout itself is saved by now, so a backup that fails is logged (once until one works
// again) and not reported as a failed save.
void LayoutWorker::writeBackup(const QByteArray &bytes)
{
    if (m_backupPath.isEmpty())
        return;
    const QString error = LayoutIo::writeAtomically(m_backupPath, bytes);
    if (error.isEmpty()) {
        m_backupFailureLogged = false;
        return;
    }
    // std::exchange() returns the old flag: the first failure sees false and logs, the next sees
    // true.
    if (!std::exchange(m_backupFailureLogged, true))
        qCWarning(lcLayoutWorker) << "Layout backup not written to" << m_backupPath << ":" << error;
}

void LayoutWorker::readImport(const QString &path)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const LayoutIo::ReadResult read = LayoutIo::readRegularFile(path);
    LayoutFile::Contents contents;
    // A missing file comes with an empty error, so it needs its own test before the bytes are
    // parsed.
    if (read.missing)
        contents.error = u"there is no such file"_s;
    else if (!read.error.isEmpty())
        contents.error = read.error;
    else
        contents = LayoutFile::parse(read.bytes);
    Q_EMIT importRead(path, contents);
}
