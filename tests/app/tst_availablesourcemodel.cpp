#include <QAbstractItemModelTester>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/models/availablesourcemodel.h"
#include "app/settings.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

Message<Event::VideoBackend> sourceList(const QStringList &names)
{
    Message<Event::VideoBackend> message;
    for (const QString &name : names)
        message.payload.sources.append({ name, u"127.0.0.1:5961"_s });
    return message;
}

const QStringList kSources { u"A.local (One)"_s, u"B.local (Two)"_s, u"C.local (Three)"_s };

} // namespace

class tst_AvailableSourceModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void displayName_data();
    void displayName();
    void firstFillSelectsRememberedSource_data();
    void firstFillSelectsRememberedSource();
    void laterListsOnlyAddNewSources();
    void pollsUntilTheFirstList();

private:
    QTemporaryDir m_dir;
};

void tst_AvailableSourceModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

void tst_AvailableSourceModel::init()
{
    clearSettings();
}

void tst_AvailableSourceModel::displayName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host and domain") << u"STUDIO-PC.local (Main Out)"_s << u"STUDIO-PC (Main Out)"_s;
    QTest::newRow("longer domain") << u"pc.studio.example (Cam)"_s << u"pc (Cam)"_s;
    QTest::newRow("parentheses in the name") << u"PC.local (Out (2))"_s << u"PC (Out (2))"_s;
    QTest::newRow("no dot, no parenthesis") << u"CAM"_s << u"CAM"_s;
    QTest::newRow("no dot") << u"STUDIO (Main)"_s << u"STUDIO (Main)"_s;
    QTest::newRow("dot, no parenthesis") << u"cam.local"_s << u"cam.local"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("IPv4 host") << u"192.168.1.5 (Cam)"_s << u"192.168.1.5 (Cam)"_s;
    QTest::newRow("IPv4 host, parentheses in the name")
            << u"10.0.0.1 (Out (2))"_s << u"10.0.0.1 (Out (2))"_s;
    QTest::newRow("host name starting with a number") << u"192-cam.local (Cam)"_s << u"192-cam (Cam)"_s;
}

void tst_AvailableSourceModel::displayName()
{
    QFETCH(QString, source);
    QFETCH(QString, shown);
    QCOMPARE(AvailableSourceModel::displayName(source), shown);
}

void tst_AvailableSourceModel::firstFillSelectsRememberedSource_data()
{
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<int>("index");

    QTest::newRow("remembered primary") << false << kSources.at(1) << 1;
    QTest::newRow("nothing remembered") << false << QString() << 0;
    QTest::newRow("remembered one is gone") << false << u"Z.local (Gone)"_s << -1;
    QTest::newRow("remembered secondary") << true << kSources.at(2) << 2;
}

void tst_AvailableSourceModel::firstFillSelectsRememberedSource()
{
    QFETCH(bool, secondary);
    QFETCH(QString, remembered);
    QFETCH(int, index);

    Settings *settings = Settings::instance();
    // The other box's choice must not be taken for this one's.
    settings->setPrimarySource(secondary ? kSources.at(0) : remembered);
    settings->setSecondarySource(secondary ? remembered : kSources.at(0));

    AvailableSourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setIsSecondary(secondary);
    CommandRecorder commands;
    EventSource library;
    library.publish(sourceList(kSources));

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1).data(AbstractComboBoxModel::NameRole).toString(), u"B (Two)"_s);
    QCOMPARE(model.index(1).data(AbstractComboBoxModel::ValueRole).toString(), kSources.at(1));
    QCOMPARE(model.currentIndex(), index);
    if (index < 0) {
        QCOMPARE(commands.videoInput.size(), 0);
        return;
    }
    QCOMPARE(commands.videoInput.size(), 1);
    const auto &payload = commands.videoInput.first().payload;
    const QString chosen = kSources.at(index);
    QCOMPARE(payload.primarySource, secondary ? QString() : chosen);
    QCOMPARE(payload.secondarySource, secondary ? chosen : QString());
    QCOMPARE(payload.inputIndex, 0);
    QCOMPARE(payload.initiateFailover, false);
    QCOMPARE(secondary ? settings->getSecondarySource() : settings->getPrimarySource(), chosen);

    // Choosing the source that is already in use sends nothing; another one is sent.
    model.setCurrentIndex(-1);
    model.setCurrentIndex(index);
    QCOMPARE(commands.videoInput.size(), 1);
    model.setCurrentIndex((index + 1) % 3);
    QCOMPARE(commands.videoInput.size(), 2);
}

void tst_AvailableSourceModel::laterListsOnlyAddNewSources()
{
    AvailableSourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CommandRecorder commands;
    EventSource library;
    library.publish(sourceList({ kSources.at(0), kSources.at(0) }));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.currentIndex(), 0);

    library.publish(sourceList(kSources));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.currentIndex(), 0); // only the first fill selects
    QCOMPARE(commands.videoInput.size(), 1);
    QCOMPARE(model.indexOfValue(kSources.at(2)), 2);
    QCOMPARE(model.selectByValue(u"nothing"_s), -1);
    QCOMPARE(model.currentIndex(), 0);
}

void tst_AvailableSourceModel::pollsUntilTheFirstList()
{
    AvailableSourceModel model;
    auto *timer = model.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), AvailableSourceModel::kPollIntervalMs);
    QVERIFY(timer->isActive());

    CommandRecorder commands;
    timer->setInterval(1); // not five seconds of test time
    QTRY_VERIFY(commands.stateRequests >= 2);

    EventSource library;
    library.publish(sourceList(kSources));
    QTRY_VERIFY(!timer->isActive()); // stopped for good at the next poll
}

QTEST_GUILESS_MAIN(tst_AvailableSourceModel)
#include "tst_availablesourcemodel.moc"
