#include "layoutstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "layoutfile.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcLayoutStore, "app.layoutstore")

LayoutStore::LayoutStore(const QString &path, QObject *parent)
    : QObject(parent), m_path(path), m_saveTimer(new QTimer(this))
{
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setInterval(kSaveDelayMs);
    connect(m_saveTimer, &QTimer::timeout, this, &LayoutStore::save);
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &LayoutStore::flush);
    load();
}

LayoutStore::~LayoutStore()
{
    flush();
}

QString LayoutStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + u"/layout.json"_s;
}

std::optional<LayoutEntry> LayoutStore::entry(quint64 id) const
{
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return std::nullopt;
    return *found;
}

void LayoutStore::load()
{
    QFile file(m_path);
    if (!QFileInfo::exists(m_path))
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        moveAside(u"cannot be opened: %1"_s.arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        moveAside(u"cannot be read: %1"_s.arg(file.errorString()));
        return;
    }
    file.close();
    const LayoutFile::Contents contents = LayoutFile::parse(bytes);
    // Only a file understood whole is taken: a rewrite would lose what was not.
    if (!contents.error.isEmpty()) {
        moveAside(contents.error);
        return;
    }
    if (!contents.entryProblems.isEmpty()) {
        moveAside(contents.entryProblems.join(u"; "_s));
        return;
    }
    for (const LayoutEntry &entry : contents.entries)
        m_entries.insert(entry.id, entry);
    m_unknownFields = contents.unknownFields;
    qCInfo(lcLayoutStore) << "Layout read from" << m_path << "with" << m_entries.size()
                          << "fixtures";
}

void LayoutStore::moveAside(const QString &reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = u"%1.unreadable-%2"_s.arg(m_path, stamp);
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = u"%1.unreadable-%2-%3"_s.arg(m_path, stamp).arg(n);
    if (QDir().rename(m_path, aside)) {
        qCWarning(lcLayoutStore).nospace()
                << "Layout file " << m_path << " could not be read (" << qPrintable(reason)
                << "); moved to " << aside << ", starting with an empty layout";
        m_problem = QCoreApplication::translate(
                            "LayoutStore",
                            "The layout file %1 could not be read (%2). It was moved to %3; "
                            "the fixtures start without saved placements.")
                            .arg(m_path, reason, aside);
        return;
    }
    m_saveBlocked = true;
    qCWarning(lcLayoutStore).nospace()
            << "Layout file " << m_path << " could not be read (" << qPrintable(reason)
            << ") nor moved aside; it is left as it is and nothing is saved";
    m_problem = QCoreApplication::translate(
                        "LayoutStore",
                        "The layout file %1 could not be read (%2) nor moved aside. It is left "
                        "untouched, and placements are not saved during this run.")
                        .arg(m_path, reason);
}

void LayoutStore::setEntry(const LayoutEntry &entry)
{
    Q_ASSERT(thread() == QThread::currentThread());
    Q_ASSERT(entry.id != 0);
    auto found = m_entries.find(entry.id);
    if (found != m_entries.end() && *found == entry)
        return;
    m_entries.insert(entry.id, entry);
    scheduleSave();
}

bool LayoutStore::remove(quint64 id)
{
    if (m_entries.remove(id) == 0)
        return false;
    scheduleSave();
    return true;
}

void LayoutStore::scheduleSave()
{
    m_dirty = true;
    // Not restarted by later changes: a drag writes the file every kSaveDelayMs, not only at
    // its end.
    if (!m_saveTimer->isActive())
        m_saveTimer->start();
}

void LayoutStore::flush()
{
    m_saveTimer->stop();
    if (m_dirty)
        save();
}

void LayoutStore::save()
{
    if (m_saveBlocked) {
        m_dirty = false;
        return;
    }
    QString error;
    if (!writeTo(m_path, &error)) {
        // Still dirty: the next change tries again.
        qCWarning(lcLayoutStore) << "Layout not saved to" << m_path << ":" << error;
        return;
    }
    m_dirty = false;
}

bool LayoutStore::writeTo(const QString &path, QString *error) const
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = u"cannot create the folder %1"_s.arg(info.absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write(LayoutFile::serialize(m_entries.values(), m_unknownFields));
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
