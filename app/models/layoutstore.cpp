#include "layoutstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <utility>

#include "layoutio.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcLayoutStore, "app.layoutstore")

LayoutStore::LayoutStore(const QString &path, QObject *parent)
    : LayoutStore(path, &LayoutIo::writeAtomically, parent)
{
}

LayoutStore::LayoutStore(const QString &path, LayoutWorker::WriteFunction write, QObject *parent)
    : QObject(parent),
      m_path(path),
      m_saveTimer(new QTimer(this)),
      m_stallTimer(new QTimer(this)),
      m_thread(std::make_unique<QThread>()),
      m_worker(new LayoutWorker(path, std::move(write), path + kBackupSuffix))
{
    m_saveTimer->setSingleShot(true);
    connect(m_saveTimer, &QTimer::timeout, this, &LayoutStore::sendChanges);
    // A write that does not return (a dead disk, a hung network share) is a failure the window
    // should know of too; the end of the write clears or replaces it.
    m_stallTimer->setSingleShot(true);
    m_stallTimer->setInterval(kStalledWriteMs);
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        setSaveFailure(u"the disk has not finished a write for %1 s"_s.arg(kStalledWriteMs / 1000));
    });
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &LayoutStore::flush);

    m_thread->setObjectName(u"LayoutWriter"_s);
    m_worker->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &LayoutWorker::written, this, &LayoutStore::onWritten);
    connect(m_worker, &LayoutWorker::importRead, this, &LayoutStore::importRead);
    m_thread->start();
    load();
}

LayoutStore::~LayoutStore()
{
    flush();
    stopWorker();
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
    const LayoutIo::ReadResult read = LayoutIo::readRegularFile(m_path);
    if (read.missing)
        return;
    if (read.notRegular) {
        refuse(read.error);
        return;
    }
    if (!read.error.isEmpty()) {
        moveAside(read.error, 0);
        return;
    }
    const LayoutFile::Contents contents = LayoutFile::parse(read.bytes);
    // Only a file understood whole is kept where it is: a rewrite would lose what was not. Its
    // entries that were read whole stay in force meanwhile.
    if (!contents.error.isEmpty()) {
        moveAside(contents.error, 0);
        return;
    }
    if (!contents.entryProblems.isEmpty()) {
        moveAside(contents.entryProblems.join(u"; "_s), contents.entries.size());
        takeEntries(contents);
        return;
    }
    takeEntries(contents);
    qCInfo(lcLayoutStore) << "Layout read from" << m_path << "with" << m_entries.size()
                          << "fixtures";
}

void LayoutStore::takeEntries(const LayoutFile::Contents &contents)
{
    for (const LayoutEntry &entry : contents.entries)
        m_entries.insert(entry.id, entry);
    m_unknownFields = contents.unknownFields;
    // The list is never changed here, so sharing it with the worker costs no copy.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, entries = contents.entries,
                                         unknownFields = m_unknownFields] {
        worker->setLayout(entries, unknownFields);
    });
}

QString LayoutStore::backupPath() const
{
    const QString backup = m_path + kBackupSuffix;
    return QFileInfo(backup).isFile() ? backup : QString();
}

void LayoutStore::moveAside(const QString &reason, qsizetype kept)
{
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = u"%1.unreadable-%2"_s.arg(m_path, stamp);
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = u"%1.unreadable-%2-%3"_s.arg(m_path, stamp).arg(n);
    if (QDir().rename(m_path, aside)) {
        m_asidePath = aside;
        qCWarning(lcLayoutStore).nospace()
                << "Layout file " << m_path << " could not be read (" << qPrintable(reason)
                << "); moved to " << aside << ", starting with the " << kept
                << " entries that could be read";
        m_problem = kept > 0
                ? QCoreApplication::translate(
                          "LayoutStore",
                          "The layout file %1 could not be read (%2). It was moved to %3; "
                          "the %n fixture(s) whose entries could be read keep their placements, "
                          "the others start without saved placements.",
                          nullptr, int(kept))
                          .arg(m_path, reason, aside)
                : QCoreApplication::translate(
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

// Not ours to move or replace: whoever put a pipe or a device there meant it.
void LayoutStore::refuse(const QString &reason)
{
    m_saveBlocked = true;
    qCWarning(lcLayoutStore).nospace()
            << "Layout file " << m_path << " is not used (" << qPrintable(reason)
            << "); it is left as it is, starting with an empty layout that is not saved";
    m_problem = QCoreApplication::translate(
                        "LayoutStore",
                        "The layout file %1 is not used: %2. It is left untouched; the fixtures "
                        "start without saved placements, and placements are not saved during "
                        "this run.")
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
    m_changes.insert(entry.id, entry);
    scheduleSave();
}

bool LayoutStore::remove(quint64 id)
{
    if (m_entries.remove(id) == 0)
        return false;
    m_changes.insert(id, std::nullopt);
    scheduleSave();
    return true;
}

void LayoutStore::scheduleSave()
{
    m_dirty = true;
    // While a write is under way the next is scheduled when it ends. The timer is not
    // restarted by later changes, so a drag writes the file every kSaveDelayMs, not only at its
    // end; a change does bring forward a retry after a failure.
    if (m_saveBlocked || m_writesUnderWay > 0)
        return;
    if (!m_saveTimer->isActive() || m_saveTimer->remainingTime() > kSaveDelayMs)
        m_saveTimer->start(kSaveDelayMs);
}

void LayoutStore::flush()
{
    m_saveTimer->stop();
    sendChanges();
}

void LayoutStore::sendChanges()
{
    if (!m_dirty || m_saveBlocked)
        return;
    m_dirty = false;
    ++m_writesUnderWay;
    m_stallTimer->start();
    // After a failed write the changes are already the worker's: it then writes them again.
    QMetaObject::invokeMethod(m_worker,
                              [worker = m_worker, changes = std::exchange(m_changes, {})] {
                                  worker->write(changes);
                              });
}

void LayoutStore::onWritten(const QString &error)
{
    --m_writesUnderWay;
    if (m_writesUnderWay == 0)
        m_stallTimer->stop();
    if (error.isEmpty()) {
        if (!m_saveFailure.isEmpty()) {
            qCInfo(lcLayoutStore) << "Layout saved to" << m_path << "again";
            m_saveFailure.clear();
            Q_EMIT saveFailureChanged();
        }
    } else {
        // What was sent is not on the disk: it, or a later state, is tried again.
        m_dirty = true;
        setSaveFailure(error);
    }
    if (!m_dirty || m_writesUnderWay > 0)
        return;
    // A change made during a failed write brings the retry forward, as one made after it does.
    m_saveTimer->start(error.isEmpty() || !m_changes.isEmpty() ? kSaveDelayMs : kRetryDelayMs);
}

// Once per reason: retries that fail the same way say nothing new.
void LayoutStore::setSaveFailure(const QString &reason)
{
    const QString failure = u"%1 (%2)"_s.arg(m_path, reason);
    if (failure == m_saveFailure)
        return;
    qCWarning(lcLayoutStore) << "Layout not saved to" << m_path << ":" << reason;
    m_saveFailure = failure;
    Q_EMIT saveFailureChanged();
}

void LayoutStore::stopWorker()
{
    // Queued behind the writes handed over so far: QThread::quit() alone would drop them.
    QMetaObject::invokeMethod(m_worker, [thread = m_thread.get()] { thread->quit(); });
    if (m_thread->wait(QDeadlineTimer(kFinalWriteWaitMs)))
        return;
    qCWarning(lcLayoutStore) << "Layout file" << m_path << "still being written after"
                             << kFinalWriteWaitMs << "ms; not waiting longer";
    // Destroying a running thread ends the program, so it is left to end alone and then deletes
    // itself (the worker with it). Connected before the look at isFinished(), so no end is
    // missed.
    connect(m_thread.get(), &QThread::finished, m_thread.get(), &QObject::deleteLater);
    if (!m_thread->isFinished())
        m_thread.release();
}

bool LayoutStore::writeTo(const QString &path, QString *error) const
{
    *error = LayoutIo::writeAtomically(path, LayoutFile::serialize(entries(), m_unknownFields));
    return error->isEmpty();
}

void LayoutStore::readForImport(const QString &path)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path] { worker->readImport(path); });
}
