/*
 * Checks pruneLogFiles() against a temporary folder filled for each table row. A row gives the
 * files' ages in days and the two limits; the test turns each age into a dated .log file, prunes
 * once, then compares the returned count and the names still in the folder. One fixed time serves
 * both for dating the files and as the pruning's own "now", so the clock cannot move an age across
 * the limit in between.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/logpruning.h"

using namespace Qt::StringLiterals;

class tst_LogPruning : public QObject
{
    Q_OBJECT

private slots:
    void keepsNewestAndRecent_data();
    void keepsNewestAndRecent();
};

void tst_LogPruning::keepsNewestAndRecent_data()
{
    QTest::addColumn<QList<int>>("agesInDays"); // one log file per entry, a.log, b.log, ...
    QTest::addColumn<int>("keepFiles");
    QTest::addColumn<int>("maxAgeDays");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("all recent, under the count") << QList<int> { 0, 1, 2 } << 50 << 30
                                                 << QStringList { u"a.log"_s, u"b.log"_s, u"c.log"_s };
    // The ages make b.log (0 days) and d.log (1 day) the newest two, so what stays depends on the
    // time and not on the name.
    QTest::newRow("over the count: the newest stay")
            << QList<int> { 3, 0, 2, 1 } << 2 << 30 << QStringList { u"b.log"_s, u"d.log"_s };
    QTest::newRow("older than the limit") << QList<int> { 0, 31, 29, 45 } << 50 << 30
                                          << QStringList { u"a.log"_s, u"c.log"_s };
    // Each limit removes one file: a.log goes for its 40 days, and of the three recent ones d.log
    // is the oldest beyond the count of 2.
    QTest::newRow("both limits") << QList<int> { 40, 1, 2, 3 } << 2 << 30
                                 << QStringList { u"b.log"_s, u"c.log"_s };
    QTest::newRow("nothing to remove") << QList<int> {} << 50 << 30 << QStringList {};
}

void tst_LogPruning::keepsNewestAndRecent()
{
    QFETCH(QList<int>, agesInDays);
    QFETCH(int, keepFiles);
    QFETCH(int, maxAgeDays);
    QFETCH(QStringList, kept);

    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    for (qsizetype i = 0; i < agesInDays.size(); ++i) {
        QFile file(dir.filePath(QChar(char16_t(u'a' + i)) + u".log"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a line\n");
        // Written out before the time is set: data still buffered would reach the file on closing
        // and move its modification time to the present.
        QVERIFY(file.flush());
        // An hour inside the day, so that the limit is not met on the second.
        QVERIFY(file.setFileTime(now.addDays(-agesInDays.at(i)).addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    // Files of other kinds are never the pruning's.
    QFile other(dir.filePath(u"notes.txt"_s));
    QVERIFY(other.open(QIODevice::WriteOnly));
    QVERIFY(other.setFileTime(now.addDays(-400), QFileDevice::FileModificationTime));
    other.close();

    const int removed = pruneLogFiles(dir.path(), keepFiles, maxAgeDays, now);
    QCOMPARE(removed, agesInDays.size() - kept.size());
    QStringList expected = kept;
    expected.append(u"notes.txt"_s);
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
}

QTEST_GUILESS_MAIN(tst_LogPruning)
#include "tst_logpruning.moc"
