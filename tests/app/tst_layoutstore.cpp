#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/models/layoutfile.h"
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
    void entryProblems_data();
    void entryProblems();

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
    QTest::addColumn<QByteArray>("bytes"); // empty: a folder where the file should be
    QTest::addColumn<QString>("reason");
    QTest::newRow("malformed") << QByteArray("{\"version\": 1, \"fixtures\": [}") << u"JSON"_s;
    QTest::newRow("truncated") << kLayout.first(kLayout.size() / 2) << u"JSON"_s;
    QTest::newRow("wrong version") << QByteArray(R"({"version": 2, "fixtures": []})")
                                   << u"version 2"_s;
    QTest::newRow("no version") << QByteArray(R"({"fixtures": []})") << u"no version"_s;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << u"object"_s;
    QTest::newRow("a fixture without id")
            << QByteArray(R"({"version": 1, "fixtures": [{"x": 1, "y": 2}]})") << u"id"_s;
    QTest::newRow("unreadable") << QByteArray() << u"opened"_s;
}

// The file is never overwritten: it keeps its bytes under a time-stamped name, the log and the
// store's problem say where, the layout starts empty, and what is saved afterwards goes to a new
// file.
void tst_LayoutStore::unreadableFileIsMovedAside()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (bytes.isEmpty())
        QVERIFY(QDir().mkdir(m_path));
    else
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
        if (!bytes.isEmpty())
            QCOMPARE(readAll(m_folder->filePath(aside.first())), bytes);
        store.setEntry(LayoutEntry { 9, u"Nine"_s, QSize(8, 4), {}, 0, {} });
    }
    const QStringList aside = asideFiles(*m_folder);
    QCOMPARE(aside.size(), 1);
    if (!bytes.isEmpty())
        QCOMPARE(readAll(m_folder->filePath(aside.first())), bytes);
    QCOMPARE(LayoutStore(m_path).entries().size(), 1);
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

QTEST_GUILESS_MAIN(tst_LayoutStore)
#include "tst_layoutstore.moc"
