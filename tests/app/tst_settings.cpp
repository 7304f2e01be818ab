#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;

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

private:
    QTemporaryDir m_dir;
};

void tst_Settings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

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

    QCOMPARE(settings.getCheckForUpdates(), false);
    QCOMPARE(settings.getCheckForUpdates(), false);
    QCOMPARE(undefined.size(), 2);

    settings.setCheckForUpdates(choice);
    QCOMPARE(settings.getCheckForUpdates(), choice);
    QCOMPARE(undefined.size(), 2);

    // Also in the next run.
    Settings nextRun;
    QSignalSpy undefinedLater(&nextRun, &Settings::checkForUpdatesUndefined);
    QCOMPARE(nextRun.getCheckForUpdates(), choice);
    QCOMPARE(undefinedLater.size(), 0);
}

void tst_Settings::everyWriteNotifies()
{
    Settings settings;
    QSignalSpy changed(&settings, &Settings::settingChanged);
    settings.setPrimarySource(u"PC.local (A)"_s);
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
    QCOMPARE(settings.getValue(u"absent"_s), QVariant());
    QCOMPARE(settings.getValue(u"absent"_s, 7).toInt(), 7);

    settings.setEthernetInterface(u"eth1"_s);
    settings.setSecondarySource(u"PC.local (B)"_s);
    Settings other;
    QCOMPARE(other.getEthernetInterface(), u"eth1"_s);
    QCOMPARE(other.getSecondarySource(), u"PC.local (B)"_s);
    QCOMPARE(other.getPrimarySource(), QString());

    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(u"vendrel\\.ini\"$"_s));
    QTest::ignoreMessage(QtDebugMsg, "\"vendrel\"");
    QTest::ignoreMessage(QtDebugMsg, "\"Brelo Systems\"");
    other.sync();
}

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

QTEST_GUILESS_MAIN(tst_Settings)
#include "tst_settings.moc"
