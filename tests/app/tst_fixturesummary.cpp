#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <libtez/messaging/fixturesettings.h>

#include "app/models/devicemodel.h"
#include "app/models/fixturesummary.h"

using namespace Qt::StringLiterals;

namespace {

FixtureSettings placedAt(int x, int y, float rotation = 0.0f)
{
    FixtureSettings settings;
    settings.position = QPoint(x, y);
    settings.rotation = rotation;
    return settings;
}

// One row with the roles the summary reads; the placement in force is the application's
// unless console is set, in which case appPlacement is put far off the frame to show it is
// not the one read.
QStandardItem *fixture(const QString &name, bool online, FixtureSettings placement,
                       bool console = false)
{
    auto *item = new QStandardItem; // owned by the model it is appended to
    item->setData(name, DeviceModel::NameRole);
    item->setData(online, DeviceModel::OnlineStatusRole);
    item->setData(QSize(54, 36), DeviceModel::ResolutionRole);
    item->setData(!console, DeviceModel::UseAppSettingsRole);
    const FixtureSettings elsewhere = placedAt(-5000, -5000);
    item->setData(QVariant::fromValue(console ? elsewhere : placement),
                  DeviceModel::AppSettingsRole);
    item->setData(QVariant::fromValue(console ? placement : elsewhere),
                  DeviceModel::FixtureSettingsRole);
    return item;
}

} // namespace

class tst_FixtureSummary : public QObject
{
    Q_OBJECT

private slots:
    void reachesOutside_data();
    void reachesOutside();
    void countsTheModel();
    void manyChangesCountOnce();
};

void tst_FixtureSummary::reachesOutside_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("outside");
    // The window of a fixture at (x, y) is 54 x 36 at (x + 4, y + 4); the frame is 100 x 50.
    const QSize frame(100, 50);
    QTest::newRow("inside") << QPoint(10, 5) << 0.0 << frame << false;
    QTest::newRow("window on the frame's edges") << QPoint(-4, -4) << 0.0 << frame << false;
    QTest::newRow("outline beyond, window inside") << QPoint(42, 10) << 0.0 << frame << false;
    QTest::newRow("one pixel past the right edge") << QPoint(43, 10) << 0.0 << frame << true;
    QTest::newRow("one pixel past the top") << QPoint(10, -5) << 0.0 << frame << true;
    QTest::newRow("wholly beyond the bottom") << QPoint(10, 900) << 0.0 << frame << true;
    // Upright it fits; turned by a right angle it is 36 wide and 54 high, higher than 50.
    QTest::newRow("turned upright too high") << QPoint(10, 5) << 90.0 << frame << true;
    QTest::newRow("turned half round fits") << QPoint(10, 5) << 180.0 << frame << false;
    QTest::newRow("no frame") << QPoint(-900, -900) << 0.0 << QSize(-1, -1) << false;
    QTest::newRow("rotation not a number") << QPoint(10, 5) << qQNaN() << frame << false;
}

void tst_FixtureSummary::reachesOutside()
{
    QFETCH(QPoint, position);
    QFETCH(double, rotation);
    QFETCH(QSize, frame);
    QFETCH(bool, outside);
    QCOMPARE(FixtureSummary::reachesOutside(position, QSize(54, 36), rotation, frame), outside);
}

void tst_FixtureSummary::countsTheModel()
{
    QStandardItemModel model;
    model.appendRow(fixture(u"Bar"_s, true, placedAt(10, 10)));
    model.appendRow(fixture(u"Bar"_s, false, placedAt(1900, 10)));
    model.appendRow(fixture(u"Wash"_s, true, placedAt(10, 10), true));
    model.appendRow(fixture(u"Spot"_s, true, placedAt(-30, 10), true));
    FixtureSummary summary;
    QSignalSpy counted(&summary, &FixtureSummary::countsChanged);
    summary.setModel(&model);
    QVERIFY(counted.wait());
    QCOMPARE(summary.total(), 4);
    QCOMPARE(summary.online(), 3);
    // No frame yet: nothing is outside it.
    QCOMPARE(summary.outsideFrame(), 0);
    QCOMPARE(summary.duplicateNames(), QStringList({ u"Bar"_s }));

    // The placement in force counts: the second Bar (the application's) and Spot (its
    // console's) reach beyond a 1920 x 1080 frame.
    summary.setFrameSize(QSize(1920, 1080));
    QTRY_COMPARE(summary.outsideFrame(), 2);

    model.item(1)->setData(u"Bar 2"_s, DeviceModel::NameRole);
    model.item(1)->setData(true, DeviceModel::OnlineStatusRole);
    QTRY_COMPARE(summary.online(), 4);
    QCOMPARE(summary.duplicateNames(), QStringList());

    model.removeRows(0, 2);
    QTRY_COMPARE(summary.total(), 2);
    QCOMPARE(summary.outsideFrame(), 1);
    summary.setModel(nullptr);
    QTRY_COMPARE(summary.total(), 0);
}

// A group drag changes every row in one turn of the event loop: one pass, one notification.
void tst_FixtureSummary::manyChangesCountOnce()
{
    QStandardItemModel model;
    for (int row = 0; row < 300; ++row)
        model.appendRow(fixture(u"Fixture %1"_s.arg(row), true, placedAt(row, 10)));
    FixtureSummary summary;
    summary.setFrameSize(QSize(1920, 1080));
    summary.setModel(&model);
    QTRY_COMPARE(summary.total(), 300);
    QCOMPARE(summary.outsideFrame(), 0);

    QSignalSpy counted(&summary, &FixtureSummary::countsChanged);
    for (int row = 0; row < 300; ++row)
        model.item(row)->setData(QVariant::fromValue(placedAt(row + 1900, 10)),
                                 DeviceModel::AppSettingsRole);
    QVERIFY(counted.wait());
    QCOMPARE(summary.outsideFrame(), 300);
    QCoreApplication::processEvents();
    QCOMPARE(counted.size(), 1);
}

QTEST_GUILESS_MAIN(tst_FixtureSummary)
#include "tst_fixturesummary.moc"
