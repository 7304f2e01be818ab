#include "layoutworker.h"

#include <QThread>

#include <utility>

#include "layoutio.h"

using namespace Qt::StringLiterals;

LayoutWorker::LayoutWorker(const QString &path, WriteFunction write)
    : m_path(path), m_write(std::move(write))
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
    Q_EMIT written(m_write(m_path, LayoutFile::serialize(m_entries.values(), m_unknownFields)));
}

void LayoutWorker::readImport(const QString &path)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const LayoutIo::ReadResult read = LayoutIo::readRegularFile(path);
    LayoutFile::Contents contents;
    if (read.missing)
        contents.error = u"there is no such file"_s;
    else if (!read.error.isEmpty())
        contents.error = read.error;
    else
        contents = LayoutFile::parse(read.bytes);
    Q_EMIT importRead(path, contents);
}
