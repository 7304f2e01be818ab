/*
 * Exercises Settings on an INI store inside a temporary folder, emptied before each test. Values
 * go in through the setters or setValue() and come out three ways: from the getters, from the
 * signals, and from the file itself, which shows that a write is on the disk at once. A table
 * covers stored values that cannot be used, for which the getter warns once and returns its
 * default. The last test moves the store to a place where writing fails and must leave the path as
 * it found it.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;

namespace {

// The value of key as the store's file holds it, read from the file itself: another Settings
// in this process would share QSettings' cache and see values that never reached the disk.
QString storedValue(const QString &fileName, const QString &key)
{
    QFile file(fileName);
    // A file that cannot be opened gives the same empty result as a key that is not there.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The equals sign belongs to the prefix, so a key does not match a longer one that starts the
    // same way. Sections are not looked at, and the value is returned as written in the file, with
    // any quotes or escapes QSettings put there.
    const QString prefix = key + u'=';
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkForUpdatesUndefinedUntilWritten_data();
    void checkForUpdatesUndefinedUntilWritten();
    void everyWriteNotifies();
    void valuesAreWrittenThrough();
    void addressesHaveDefaults();
    void unreadableValueCountsAsDefault_data();
    void unreadableValueCountsAsDefault();
    void unwritableStoreIsReportedOnce();

private:
    QTemporaryDir m_dir;
    QString m_fileName;
};

void tst_Settings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
    m_fileName = QSettings(QSettings::UserScope).fileName();
    // A failure here stops the whole run before init() is reached, so clearSettings() cannot empty
    // a store outside the temporary folder.
    QVERIFY(m_fileName.startsWith(m_dir.path()));
}

// Runs before every test function and every table row, so each one starts from a store without
// values.
void tst_Settings::init()
{
    clearSettings();
}

void tst_Settings::checkForUpdatesUndefinedUntilWritten_data()
{
    QTest::addColumn<bool>("choice");
    QTest::newRow("answered no") << false;
    QTest::newRow("answered yes") << true;
}

void tst_Settings::checkForUpdatesUndefinedUntilWritten()
{
    QFETCH(bool, choice);
    Settings settings;
    QSignalSpy undefined(&settings, &Settings::checkForUpdatesUndefined);

    // While no choice is stored, each read returns false and also emits checkForUpdatesUndefined:
    // two reads, two signals.
    QCOMPARE(settings.getCheckForUpdates(), false);
    QCOMPARE(settings.getCheckForUpdates(), false);
    QCOMPARE(undefined.size(), 2);

    // A stored "no" is not the same as no answer. The next read returns false as before, but the
    // signal count stays at 2.
    settings.setCheckForUpdates(choice);
    QCOMPARE(settings.getCheckForUpdates(), choice);
    QCOMPARE(undefined.size(), 2);

    // On the disk at once, for the next run.
    QCOMPARE(storedValue(m_fileName, u"checkForUpdates"_s), choice ? u"true"_s : u"false"_s);
}

void tst_Settings::everyWriteNotifies()
{
    Settings settings;
    QSignalSpy changed(&settings, &Settings::settingChanged);
    settings.setPrimarySource(u"PC.local (A)"_s);
    // Writes the same value again: this still notifies, and it is the entry at index 1 checked
    // below.
    settings.setPrimarySource(u"PC.local (A)"_s);
    settings.setValue(u"other"_s, 5);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(1).at(0).toString(), u"primarySource"_s);
    QCOMPARE(changed.at(1).at(1).toString(), u"PC.local (A)"_s);
    QCOMPARE(changed.at(2).at(0).toString(), u"other"_s);
    QCOMPARE(changed.at(2).at(1).toInt(), 5);
}

void tst_Settings::valuesAreWrittenThrough()
{
    Settings settings;
    QCOMPARE(settings.getEthernetInterface(), QString());
    QVERIFY(settings.getSecondarySource().isEmpty());
    // Without a fallback an absent key gives an invalid variant; with one, as in the next line, it
    // gives the fallback.
    QCOMPARE(settings.getValue(u"absent"_s), QVariant());
    QCOMPARE(settings.getValue(u"absent"_s, 7).toInt(), 7);

    // Each write reaches the file by itself, without a sync.
    settings.setEthernetInterface(u"eth1"_s);
    QCOMPARE(storedValue(m_fileName, u"ethernetInterface"_s), u"eth1"_s);
    settings.setSecondarySource(u"PC.local B"_s);
    QCOMPARE(storedValue(m_fileName, u"secondarySource"_s), u"PC.local B"_s);
    // Never written in this test, so the file has no such line, and writing the other two keys
    // must not have added one.
    QCOMPARE(storedValue(m_fileName, u"primarySource"_s), QString());
    QCOMPARE(settings.getEthernetInterface(), u"eth1"_s);

    // sync() is expected to print three debug lines. Debug output puts strings in quotes, which is
    // why the patterns contain them, and a line that does not come fails the test.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"vendrel\\.ini\"$"_s));
    QTest::ignoreMessage(QtDebugMsg, "\"vendrel\"");
    QTest::ignoreMessage(QtDebugMsg, "\"Brelo Systems\"");
    settings.sync();
    QVERIFY(settings.writeFailure().isEmpty());
}

// The store is empty at first, so the first two reads show the built-in addresses; after the
// writes the stored ones take their place.
void tst_Settings::addressesHaveDefaults()
{
    Settings settings;
    QCOMPARE(settings.getUpdateServiceUrl(), u"https://updates.example.com"_s);
    QCOMPARE(settings.getSupportPageUrl(), u"https://support.example.com/vendrel"_s);
    settings.setUpdateServiceUrl(u"http://127.0.0.1:8080"_s);
    settings.setSupportPageUrl(u"http://127.0.0.1:8080/help"_s);
    QCOMPARE(settings.getUpdateServiceUrl(), u"http://127.0.0.1:8080"_s);
    QCOMPARE(settings.getSupportPageUrl(), u"http://127.0.0.1:8080/help"_s);
}

// An invalid variant in the stored column means that the key is left unwritten. The read column is
// what the getter must return, and warned tells whether the stored value counts as unusable.
void tst_Settings::unreadableValueCountsAsDefault_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<bool>("warned");

    QTest::newRow("check: perhaps") << u"checkForUpdates"_s << QVariant(u"perhaps"_s)
                                    << QVariant(false) << true;
    QTest::newRow("check: number 1") << u"checkForUpdates"_s << QVariant(u"1"_s) << QVariant(true)
                                     << false;
    QTest::newRow("check: TRUE") << u"checkForUpdates"_s << QVariant(u"TRUE"_s) << QVariant(true)
                                 << false;
    QTest::newRow("check: native bool") << u"checkForUpdates"_s << QVariant(true)
                                        << QVariant(true) << false;
    QTest::newRow("files kept: many") << u"logFilesKept"_s << QVariant(u"many"_s)
                                      << QVariant(50) << true;
    // 0 is a readable number but no usable count, so it is treated like the word "many": a warning
    // and the default of 50.
    QTest::newRow("files kept: 0") << u"logFilesKept"_s << QVariant(u"0"_s) << QVariant(50)
                                   << true;
    QTest::newRow("files kept: 7") << u"logFilesKept"_s << QVariant(u"7"_s) << QVariant(7)
                                   << false;
    QTest::newRow("days kept: -3") << u"logDaysKept"_s << QVariant(u"-3"_s) << QVariant(30)
                                   << true;
    // An absent key gives the default as well, but without a warning, since nothing unusable was
    // stored.
    QTest::newRow("days kept: absent") << u"logDaysKept"_s << QVariant() << QVariant(30) << false;
    QTest::newRow("fixtures: 0") << u"maximumFixtureCount"_s << QVariant(u"0"_s) << QVariant(4096)
                                 << true;
    // Far above the default of 4096 and still accepted: the default is not an upper limit.
    QTest::newRow("fixtures: 20000") << u"maximumFixtureCount"_s << QVariant(u"20000"_s)
                                     << QVariant(20000) << false;
    QTest::newRow("creations: fast") << u"maximumFixtureCreationsPerSecond"_s
                                     << QVariant(u"fast"_s) << QVariant(1000) << true;
    QTest::newRow("palette: absent") << u"palette"_s << QVariant() << QVariant(u"system"_s)
                                     << false;
    // Surrounding space and capitals are forgiven, so " Dark" reads as "dark" without a warning,
    // while the unknown name "sepia" in the next row falls back to "system".
    QTest::newRow("palette: ' Dark'") << u"palette"_s << QVariant(u" Dark"_s)
                                      << QVariant(u"dark"_s) << false;
    QTest::newRow("palette: sepia") << u"palette"_s << QVariant(u"sepia"_s)
                                    << QVariant(u"system"_s) << true;
    QTest::newRow("loss output: ' Test'") << u"videoLossOutput"_s << QVariant(u" Test"_s)
                                          << QVariant(u"test"_s) << false;
    QTest::newRow("loss output: grey") << u"videoLossOutput"_s << QVariant(u"grey"_s)
                                       << QVariant(u"hold"_s) << true;
}

void tst_Settings::unreadableValueCountsAsDefault()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, read);
    QFETCH(bool, warned);
    Settings settings;
    if (stored.isValid())
        settings.setValue(key, stored);
    // Registered for a single warning. The second read in the loop has to stay silent, since
    // failOnWarning() turns any warning beyond this one into a failure.
    if (warned)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^setting \"%1\" has the unusable value"_s.arg(key)));
    QTest::failOnWarning();
    // Read twice, warned once.
    for (int i = 0; i < 2; ++i) {
        // The key picks the getter. The last branch takes whatever is left, at present logDaysKept
        // alone, so a table row with a new key needs a branch of its own or it would be compared
        // with getLogDaysKept().
        if (key == u"checkForUpdates"_s)
            QCOMPARE(settings.getCheckForUpdates(), read.toBool());
        else if (key == u"logFilesKept"_s)
            QCOMPARE(settings.getLogFilesKept(), read.toInt());
        else if (key == u"maximumFixtureCount"_s)
            QCOMPARE(settings.getMaximumFixtureCount(), read.toInt());
        else if (key == u"maximumFixtureCreationsPerSecond"_s)
            QCOMPARE(settings.getMaximumFixtureCreationsPerSecond(), read.toInt());
        else if (key == u"palette"_s)
            QCOMPARE(settings.getPalette(), read.toString());
        else if (key == u"videoLossOutput"_s)
            QCOMPARE(settings.getVideoLossOutput(), read.toString());
        else
            QCOMPARE(settings.getLogDaysKept(), read.toInt());
    }
}

// A store whose file cannot be written (here a folder stands where the file belongs, which
// also holds for root) is reported once, with its path, however often it is written.
void tst_Settings::unwritableStoreIsReportedOnce()
{
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The path holds for the whole process and for stores opened from now on, so the Settings
    // under test is created after this line.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, elsewhere.path());
    // QVERIFY and QCOMPARE return from the function when they fail; the guard restores the path on
    // that way out too.
    const auto restorePath = qScopeGuard([this] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    });
    const QString fileName = QSettings(QSettings::UserScope).fileName();
    // Creates a folder with the very name of the INI file, along with its parents, so the file can
    // be neither opened nor replaced.
    QVERIFY(QDir().mkpath(fileName));

    Settings settings;
    QSignalSpy failureChanged(&settings, &Settings::writeFailureChanged);
    QSignalSpy changed(&settings, &Settings::settingChanged);
    // The path is escaped because its dots, and other characters it may hold, have a meaning in a
    // regular expression.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^cannot write the settings store \"%1\""_s.arg(
                                 QRegularExpression::escape(fileName))));
    QTest::failOnWarning();
    settings.setPrimarySource(u"PC.local (A)"_s);
    QCOMPARE(failureChanged.size(), 1);
    QCOMPARE(settings.writeFailure(), fileName);

    settings.setSecondarySource(u"PC.local (B)"_s);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"vendrel\\.ini\"$"_s));
    QTest::ignoreMessage(QtDebugMsg, "\"vendrel\"");
    QTest::ignoreMessage(QtDebugMsg, "\"Brelo Systems\"");
    settings.sync();
    // The second write and the sync() fail as the first write did, yet neither the signal nor the
    // warning is repeated.
    QCOMPARE(failureChanged.size(), 1);
    // The value still holds for this run.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(settings.getPrimarySource(), u"PC.local (A)"_s);
}

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
