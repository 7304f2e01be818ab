#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/models/layoutfile.h"
#include "app/models/layoutimport.h"
#include "app/models/layoutio.h"
#include "app/models/layoutstore.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kLayout = R"({"version": 1, "editor": {"grid": 8},
 "fixtures": [{"id": "0x5a530a4d00640001", "name": "Sim fixture 1", "width": 54, "height": 36,
               "x": 188, "y": 144, "rotation": 0.1, "zoom": 1.25, "stream": 2,
               "colour": "red"},
              {"id": "0x5A530A4D00640002", "x": -3, "y": 70000}]})";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every file of the folder beside the layout file itself.
QStringList asideFiles(const QTemporaryDir &folder)
{
    return QDir(folder.path()).entryList({ u"layout.json.unreadable-*"_s }, QDir::AllEntries);
}

// What is at path, in the words of the store's messages.
QString kindAt(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return u"nothing"_s;
    if (S_ISFIFO(status.st_mode))
        return u"named pipe"_s;
    if (S_ISDIR(status.st_mode))
        return u"folder"_s;
    if (S_ISCHR(status.st_mode))
        return u"device"_s;
    return u"file"_s;
}

LayoutEntry entryAt(int x)
{
    LayoutEntry entry { 9, u"Nine"_s, QSize(8, 4), {}, 0, {} };
    entry.placement.position = QPoint(x, 0);
    return entry;
}

// The store's own write, counted, with the thread it ran in.
struct WriteProbe
{
    LayoutWorker::WriteFunction function()
    {
        return [this](const QString &path, const QByteArray &bytes) {
            thread = QThread::currentThread();
            ++attempts;
            return LayoutIo::writeAtomically(path, bytes);
        };
    }

    std::atomic<int> attempts = 0;
    std::atomic<QThread *> thread = nullptr;
};

// Releases whoever is blocked opening or reading the FIFO at path when the test has not said
// done() within the time, so that a read that blocks fails the test instead of hanging it.
class FifoWatchdog
{
public:
    FifoWatchdog(const QString &path, int timeoutMs)
        : m_watcher([this, path = QFile::encodeName(path), timeoutMs] {
              std::unique_lock lock(m_mutex);
              if (m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this] { return m_done; }))
                  return;
              m_fired = true;
              // A writer end: a blocked open() returns, and the read sees the end of the data.
              const int descriptor = ::open(path.constData(), O_RDWR | O_NONBLOCK);
              if (descriptor >= 0)
                  ::close(descriptor);
          })
    {
    }
    ~FifoWatchdog() { done(); }

    // True when it had to release a reader.
    bool done()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_condition.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_watcher;
};

} // namespace

class tst_LayoutStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void roundTripKeepsUnknownFields();
    void missingFileIsAnEmptyLayout();
    void unreadableFileIsMovedAside_data();
    void unreadableFileIsMovedAside();
    void changesAreSavedSoonAndAtTheEnd();
    void everySaveLeavesABackup();
    void readableEntriesOfAnUnreadableFileStay();
    void entryProblems_data();
    void entryProblems();
    void writesHappenInTheWorkerThread();
    void lastStateIsWrittenAtTheEnd();
    void stuckDiskDoesNotHoldUpTheEnd();
    void failedSavesAreShownOnceAndRetried_data();
    void failedSavesAreShownOnceAndRetried();
    void notARegularFileIsRefused_data();
    void notARegularFileIsRefused();
    void importIsAppliedInSlices();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

void tst_LayoutStore::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_path = m_folder->filePath(u"layout.json"_s);
}

// Read, changed, written and read again: the values, the ids' form and every field this
// program does not know survive.
void tst_LayoutStore::roundTripKeepsUnknownFields()
{
    QVERIFY(writeAll(m_path, kLayout));
    {
        LayoutStore store(m_path);
        QCOMPARE(store.problem(), QString());
        const QList<LayoutEntry> entries = store.entries();
        QCOMPARE(entries.size(), 2);
        const LayoutEntry &first = entries.at(0);
        QCOMPARE(first.id, 0x5a530a4d00640001u);
        QCOMPARE(first.name, u"Sim fixture 1"_s);
        QCOMPARE(first.resolution, QSize(54, 36));
        QCOMPARE(first.placement, (FixtureSettings { QPoint(188, 144), 0.1f, 1.25f }));
        QCOMPARE(first.stream, 2);
        QCOMPARE(first.unknownFields, (QJsonObject { { u"colour"_s, u"red"_s } }));
        // Missing fields take the defaults; upper-case hex digits are read too.
        QCOMPARE(entries.at(1).id, 0x5a530a4d00640002u);
        QCOMPARE(entries.at(1).placement, (FixtureSettings { QPoint(-3, 70000), 0.0f, 1.0f }));

        LayoutEntry moved = first;
        moved.placement.position = QPoint(845, 452);
        moved.placement.rotation = 45.5f;
        store.setEntry(moved);
    }
    const QJsonObject root = QJsonDocument::fromJson(readAll(m_path)).object();
    QCOMPARE(root.value(u"editor"_s).toObject().value(u"grid"_s).toInt(), 8);
    const QJsonObject written = root.value(u"fixtures"_s).toArray().at(0).toObject();
    QCOMPARE(written.value(u"id"_s).toString(), u"0x5a530a4d00640001"_s);
    QCOMPARE(written.value(u"colour"_s).toString(), u"red"_s);
    QCOMPARE(written.value(u"x"_s).toInt(), 845);
    // Written as the float's shortest text, so that a human reads what was set.
    QVERIFY2(readAll(m_path).contains("\"zoom\": 1.25"), readAll(m_path).constData());
    QCOMPARE(root.value(u"fixtures"_s).toArray().at(1).toObject().value(u"id"_s).toString(),
             u"0x5a530a4d00640002"_s);

    LayoutStore again(m_path);
    QCOMPARE(again.entries().size(), 2);
    QCOMPARE(again.entry(0x5a530a4d00640001)->placement,
             (FixtureSettings { QPoint(845, 452), 45.5f, 1.25f }));
    QCOMPARE(again.entry(0x5a530a4d00640001)->unknownFields.value(u"colour"_s).toString(),
             u"red"_s);
    QVERIFY(asideFiles(*m_folder).isEmpty());
}

void tst_LayoutStore::missingFileIsAnEmptyLayout()
{
    const QString path = m_folder->filePath(u"sub/folder/layout.json"_s);
    {
        LayoutStore store(path);
        QCOMPARE(store.problem(), QString());
        QVERIFY(store.entries().isEmpty());
        // Nothing changed, nothing written.
    }
    QVERIFY(!QFile::exists(path));
    {
        LayoutStore store(path);
        store.setEntry(LayoutEntry { 9, u"Nine"_s, QSize(8, 4), {}, 0, {} });
    }
    QCOMPARE(LayoutStore(path).entries().size(), 1);
}

void tst_LayoutStore::unreadableFileIsMovedAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("malformed") << QByteArray("{\"version\": 1, \"fixtures\": [}") << u"JSON"_s;
    QTest::newRow("truncated") << kLayout.first(kLayout.size() / 2) << u"JSON"_s;
    QTest::newRow("wrong version") << QByteArray(R"({"version": 2, "fixtures": []})")
                                   << u"version 2"_s;
    QTest::newRow("no version") << QByteArray(R"({"fixtures": []})") << u"no version"_s;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << u"object"_s;
    QTest::newRow("a fixture without id")
            << QByteArray(R"({"version": 1, "fixtures": [{"x": 1, "y": 2}]})") << u"id"_s;
}

// The file is never overwritten: it keeps its bytes under a time-stamped name, the log and the
// store's problem say where, the layout starts empty, and what is saved afterwards goes to a new
// file.
void tst_LayoutStore::unreadableFileIsMovedAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QVERIFY(writeAll(m_path, bytes));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Layout file .*layout\\.json\" could not be read .*"
                                            "moved to .*layout\\.json\\.unreadable-"_s));
    {
        LayoutStore store(m_path);
        QVERIFY(store.entries().isEmpty());
        QVERIFY2(store.problem().contains(reason), qPrintable(store.problem()));
        const QStringList aside = asideFiles(*m_folder);
        QCOMPARE(aside.size(), 1);
        QVERIFY2(store.problem().contains(m_folder->filePath(aside.first())),
                 qPrintable(store.problem()));
        QVERIFY(QRegularExpression(u"^layout\\.json\\.unreadable-\\d{8}-\\d{6}$"_s)
                        .match(aside.first())
                        .hasMatch());
        QCOMPARE(readAll(m_folder->filePath(aside.first())), bytes);
        store.setEntry(LayoutEntry { 9, u"Nine"_s, QSize(8, 4), {}, 0, {} });
    }
    const QStringList aside = asideFiles(*m_folder);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readAll(m_folder->filePath(aside.first())), bytes);
    QCOMPARE(LayoutStore(m_path).entries().size(), 1);
}

// The backup holds what the last successful save wrote; a file that cannot be read later is
// then recovered from it.
void tst_LayoutStore::everySaveLeavesABackup()
{
    const QString backup = m_path + u".bak"_s;
    {
        LayoutStore store(m_path);
        QCOMPARE(store.backupPath(), QString());
        store.setEntry(entryAt(1));
        store.flush();
        QTRY_COMPARE(readAll(backup), readAll(m_path));
        store.setEntry(entryAt(2));
    }
    QCOMPARE(readAll(backup), readAll(m_path));
    QCOMPARE(LayoutStore(backup).entry(9)->placement.position, QPoint(2, 0));

    QVERIFY(writeAll(m_path, "{\"version\": 1, \"fixtures\": [}"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"could not be read"_s));
    LayoutStore store(m_path);
    QCOMPARE(store.backupPath(), backup);
    QCOMPARE(store.movedAsidePath(), m_folder->filePath(asideFiles(*m_folder).first()));
}

// Of a file with a fixture that cannot be read, the others keep their placements; the file
// itself is moved aside whole, never written over.
void tst_LayoutStore::readableEntriesOfAnUnreadableFileStay()
{
    const QByteArray bytes = R"({"version": 1, "fixtures": [
        {"id": "0x0000000000000009", "x": 5, "y": 6},
        {"id": "0x000000000000000a", "x": "left", "y": 1}]})";
    QVERIFY(writeAll(m_path, bytes));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"starting with the 1 entries"_s));
    {
        LayoutStore store(m_path);
        QCOMPARE(store.entries().size(), 1);
        QCOMPARE(store.entry(9)->placement.position, QPoint(5, 6));
        QVERIFY2(store.problem().contains(u"1 fixture"_s), qPrintable(store.problem()));
        store.setEntry(entryAt(7));
    }
    QCOMPARE(readAll(m_folder->filePath(asideFiles(*m_folder).first())), bytes);
    QCOMPARE(LayoutStore(m_path).entry(9)->placement.position, QPoint(7, 0));
}

// A burst of changes, as a drag makes, is written soon after it starts, not with every change;
// the last one is written when the store goes.
void tst_LayoutStore::changesAreSavedSoonAndAtTheEnd()
{
    auto store = std::make_unique<LayoutStore>(m_path);
    LayoutEntry entry { 9, u"Nine"_s, QSize(8, 4), {}, 0, {} };
    for (int x = 1; x <= 50; ++x) {
        entry.placement.position = QPoint(x, 0);
        store->setEntry(entry);
    }
    // Written later, by the event loop.
    QVERIFY(!QFile::exists(m_path));
    QTRY_VERIFY(QFile::exists(m_path));
    QCOMPARE(LayoutStore(m_path).entry(9)->placement.position, QPoint(50, 0));

    entry.placement.position = QPoint(51, 0);
    store->setEntry(entry);
    store.reset();
    QCOMPARE(LayoutStore(m_path).entry(9)->placement.position, QPoint(51, 0));
}

void tst_LayoutStore::entryProblems_data()
{
    QTest::addColumn<QByteArray>("fixture");
    QTest::addColumn<QString>("problem");
    QTest::newRow("short id") << QByteArray(R"({"id": "0x1234", "x": 0, "y": 0})") << u"id"_s;
    QTest::newRow("id 0") << QByteArray(R"({"id": "0x0000000000000000", "x": 0, "y": 0})")
                          << u"id 0"_s;
    QTest::newRow("no position") << QByteArray(R"({"id": "0x0000000000000001"})") << u"x and y"_s;
    QTest::newRow("fractional x") << QByteArray(R"({"id": "0x0000000000000001", "x": 1.5, "y": 0})")
                                  << u"x and y"_s;
    QTest::newRow("text rotation")
            << QByteArray(R"({"id": "0x0000000000000001", "x": 1, "y": 0, "rotation": "9"})")
            << u"rotation"_s;
    QTest::newRow("stream 256")
            << QByteArray(R"({"id": "0x0000000000000001", "x": 1, "y": 0, "stream": 256})")
            << u"stream"_s;
    QTest::newRow("negative width")
            << QByteArray(R"({"id": "0x0000000000000001", "x": 1, "y": 0, "width": -1})")
            << u"width"_s;
    QTest::newRow("twice") << QByteArray(R"({"id": "0x0000000000000002", "x": 1, "y": 0})")
                           << u"listed twice"_s;
}

// A fixture that cannot be read is reported with its place in the list; the others are read.
void tst_LayoutStore::entryProblems()
{
    QFETCH(QByteArray, fixture);
    QFETCH(QString, problem);
    const QByteArray bytes = R"({"version": 1, "fixtures": [{"id": "0x0000000000000002", "x": 5,
                             "y": 6}, )" + fixture + "]}";
    const LayoutFile::Contents contents = LayoutFile::parse(bytes);
    QCOMPARE(contents.error, QString());
    QCOMPARE(contents.entries.size(), 1);
    QCOMPARE(contents.entries.first().placement.position, QPoint(5, 6));
    QCOMPARE(contents.entryProblems.size(), 1);
    QVERIFY2(contents.entryProblems.first().startsWith(u"fixture 2: "_s),
             qPrintable(contents.entryProblems.first()));
    QVERIFY2(contents.entryProblems.first().contains(problem),
             qPrintable(contents.entryProblems.first()));
}

// The write is the worker's: the file appears while this thread handles no events at all.
void tst_LayoutStore::writesHappenInTheWorkerThread()
{
    WriteProbe probe;
    LayoutStore store(m_path, probe.function());
    store.setEntry(entryAt(1));
    store.flush();
    const QDeadlineTimer deadline(10000);
    while (!QFile::exists(m_path) && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    QVERIFY(QFile::exists(m_path));
    QCOMPARE(probe.attempts.load(), 1);
    QVERIFY(probe.thread.load() != nullptr);
    QVERIFY(probe.thread.load() != QThread::currentThread());
}

// A change made while the disk is still busy with the previous write reaches the file when the
// store goes, after that write: the end waits for both.
void tst_LayoutStore::lastStateIsWrittenAtTheEnd()
{
    std::atomic<int> writes = 0;
    auto slowDisk = [&writes](const QString &path, const QByteArray &bytes) {
        if (writes++ == 0)
            QThread::msleep(300);
        return LayoutIo::writeAtomically(path, bytes);
    };
    auto store = std::make_unique<LayoutStore>(m_path, slowDisk);
    store->setEntry(entryAt(1));
    store->flush();
    store->setEntry(entryAt(2));
    store.reset();
    QCOMPARE(writes.load(), 2);
    QCOMPARE(LayoutStore(m_path).entry(9)->placement.position, QPoint(2, 0));
}

// A write that never returns (a dead disk) is reported while it lasts, and holds up the end of
// the store for the bounded wait only; the writer thread ends and goes by itself once the write
// returns.
void tst_LayoutStore::stuckDiskDoesNotHoldUpTheEnd()
{
    QSemaphore entered;
    QSemaphore disk;
    QPointer<QThread> writer;
    auto deadDisk = [&](const QString &, const QByteArray &) {
        writer = QThread::currentThread();
        entered.release();
        // Bounded, so that a failing test cannot leave a thread behind for good.
        (void)disk.tryAcquire(1, 60000);
        return QString();
    };
    auto store = std::make_unique<LayoutStore>(m_path, deadDisk);
    store->setEntry(entryAt(1));
    store->flush();
    QVERIFY(entered.tryAcquire(1, 10000));
    store->setEntry(entryAt(2));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Layout not saved to .* not finished a write"_s));
    QTRY_VERIFY_WITH_TIMEOUT(!store->saveFailure().isEmpty(), LayoutStore::kStalledWriteMs * 3);
    QVERIFY2(store->saveFailure().contains(m_path), qPrintable(store->saveFailure()));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"still being written after"_s));
    QElapsedTimer ending;
    ending.start();
    store.reset();
    QVERIFY2(ending.elapsed() < LayoutStore::kFinalWriteWaitMs + 5000,
             qPrintable(QString::number(ending.elapsed())));
    QVERIFY(writer);

    disk.release(2);
    QTRY_VERIFY(writer.isNull());
}

void tst_LayoutStore::failedSavesAreShownOnceAndRetried_data()
{
    QTest::addColumn<QString>("path"); // relative to the test's folder, or absolute
    QTest::addColumn<QString>("blocker"); // a regular file in the way, removed to let writes work
    QTest::addColumn<QString>("reason");
    // Root writes through modes and read-only folders; a regular file where a folder belongs,
    // or a folder the kernel keeps for itself, stop it.
    QTest::newRow("a file where the folder belongs")
            << u"data/layout.json"_s << u"data"_s << u"cannot create the folder"_s;
    QTest::newRow("a folder of the kernel's") << u"/proc/self/layout.json"_s << QString()
                                              << QString();
}

// The window learns of a failing save once per reason, with the path; the store keeps trying,
// after the next change and by itself every few seconds, and once a write works again the
// failure is gone and the file holds the last state.
void tst_LayoutStore::failedSavesAreShownOnceAndRetried()
{
    QFETCH(QString, path);
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
    if (QFileInfo(path).isRelative())
        path = m_folder->filePath(path);
    if (!blocker.isEmpty())
        QVERIFY(writeAll(m_folder->filePath(blocker), "in the way"));

    WriteProbe probe;
    LayoutStore store(path, probe.function());
    QSignalSpy failureChanged(&store, &LayoutStore::saveFailureChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Layout not saved to"_s));
    store.setEntry(entryAt(1));
    QTRY_COMPARE(failureChanged.size(), 1);
    QVERIFY2(store.saveFailure().contains(path) && store.saveFailure().contains(reason),
             qPrintable(store.saveFailure()));

    // Tried again without a change, and soon after one; not shown again for the same reason.
    QTRY_VERIFY_WITH_TIMEOUT(probe.attempts >= 2, LayoutStore::kRetryDelayMs * 3);
    const int attempts = probe.attempts;
    store.setEntry(entryAt(2));
    QTRY_VERIFY_WITH_TIMEOUT(probe.attempts > attempts, LayoutStore::kRetryDelayMs / 2);
    QCOMPARE(failureChanged.size(), 1);
    if (blocker.isEmpty())
        return;

    QVERIFY(QFile::remove(m_folder->filePath(blocker)));
    store.setEntry(entryAt(3));
    QTRY_COMPARE(failureChanged.size(), 2);
    QCOMPARE(store.saveFailure(), QString());
    QCOMPARE(LayoutStore(path).entry(9)->placement.position, QPoint(3, 0));
}

void tst_LayoutStore::notARegularFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << u"named pipe"_s;
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("device") << u"device"_s;
}

// What is not a regular file is not ours: never opened in a way that blocks (a FIFO without a
// writer would hang the start), not moved aside, not replaced by a save; the store starts empty
// and says why, and an import of it is refused the same way.
void tst_LayoutStore::notARegularFileIsRefused()
{
    QFETCH(QString, kind);
    if (kind == u"named pipe"_s)
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    else if (kind == u"folder"_s)
        QVERIFY(QDir().mkdir(m_path));
    else
        QVERIFY(QFile::link(u"/dev/null"_s, m_path));
    const QStringList before = QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::System);
    FifoWatchdog watchdog(m_path, 5000);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^Layout file .*layout\\.json\" is not used \\(it is "
                                            "a %1, not a regular file\\)"_s.arg(kind)));
    {
        LayoutStore store(m_path);
        QVERIFY(store.entries().isEmpty());
        QVERIFY2(store.problem().contains(m_path) && store.problem().contains(kind),
                 qPrintable(store.problem()));

        QSignalSpy read(&store, &LayoutStore::importRead);
        store.readForImport(m_path);
        QTRY_COMPARE(read.size(), 1);
        const auto contents = read.first().at(1).value<LayoutFile::Contents>();
        QVERIFY2(contents.error.contains(kind), qPrintable(contents.error));
        QVERIFY(contents.entries.isEmpty());

        store.setEntry(entryAt(1));
        store.flush();
    }
    QVERIFY2(!watchdog.done(), "a read blocked on the named pipe");
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::System), before);
    QCOMPARE(kindAt(m_path), kind);
}

// An import hands its entries over a slice at a time: the event loop runs between slices, so a
// long import leaves the window responsive. Each entry is applied once, in file order, and the
// report counts them.
void tst_LayoutStore::importIsAppliedInSlices()
{
    constexpr int kEntries = 40;
    QByteArray bytes = R"({"version": 1, "fixtures": [)";
    for (int i = 1; i <= kEntries; ++i) {
        bytes += QStringLiteral(R"(%1{"id": "%2", "x": %3, "y": 0})")
                         .arg(i == 1 ? u""_s : u", "_s, LayoutFile::idText(quint64(i)))
                         .arg(i)
                         .toUtf8();
    }
    bytes += "]}";
    const QString importPath = m_folder->filePath(u"import.json"_s);
    QVERIFY(writeAll(importPath, bytes));

    LayoutStore store(m_path);
    QList<int> applied;
    int appliedWhenTheLoopRan = -1;
    QTimer loopProbe;
    loopProbe.setSingleShot(true);
    connect(&loopProbe, &QTimer::timeout, &store, [&] { appliedWhenTheLoopRan = applied.size(); });
    LayoutImport import(&store, importPath, [&](const LayoutEntry &entry) {
        if (applied.isEmpty())
            loopProbe.start(0);
        applied.append(entry.placement.position.x());
        // An entry whose application costs a millisecond: the import's 40 ms need several
        // slices.
        QElapsedTimer busy;
        busy.start();
        while (!busy.hasExpired(1))
            QThread::yieldCurrentThread();
        return entry.id % 2 ? LayoutImport::Applied::Added : LayoutImport::Applied::Online;
    });
    QSignalSpy finished(&import, &LayoutImport::finished);
    QSignalSpy ready(&import, &LayoutImport::readyToApply);
    // Nothing is applied before it is asked for: the window shows what would move first.
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(import.contents().entries.size(), kEntries);
    QVERIFY(applied.isEmpty());
    import.apply();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(applied.size(), kEntries);
    QCOMPARE(applied.first(), 1);
    QCOMPARE(applied.last(), kEntries);
    QVERIFY2(appliedWhenTheLoopRan > 0 && appliedWhenTheLoopRan < kEntries,
             qPrintable(QString::number(appliedWhenTheLoopRan)));
    const QString report = finished.first().first().toString();
    QVERIFY2(report.contains(u"40 fixture"_s) && report.contains(u"20 online, 20 new"_s),
             qPrintable(report));
}

QTEST_GUILESS_MAIN(tst_LayoutStore)
#include "tst_layoutstore.moc"
