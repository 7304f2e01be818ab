#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr qint64 kId = 7;

Message<Event::Fixture> fixtureEvent(qint32 action, qint64 id = kId)
{
    Message<Event::Fixture> message;
    message.header.action = action;
    message.payload.fixtureId = id;
    return message;
}

// A full status report as the fixture pool publishes it.
Message<Event::Fixture> updateEvent()
{
    Message<Event::Fixture> message = fixtureEvent(Action::Apply);
    auto &payload = message.payload;
    payload.name = u"Bar 1"_s;
    payload.mac = u"02:00:00:00:00:07"_s;
    payload.ipAddress = u"10.0.0.7"_s;
    payload.resolution = QSize(100, 20);
    payload.streamIndex = -1; // the byte 255
    payload.lostPacketCount = (qint64(1) << 32) + 5;
    payload.latencyAvgMs = 1.25;
    payload.latencyVarMs = 0.5;
    payload.osVersion = u"os 2"_s;
    payload.softwareVersion = u"sw 3"_s;
    payload.useAppSettings = false;
    payload.reportedSettings = FixtureSettings { QPoint(10, -3), 90.0f, 2.0f };
    payload.fixtureSettings = FixtureSettings { QPoint(1, 2), 0.0f, 1.0f };
    return message;
}

} // namespace

class tst_DeviceModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fixtureEvents_data();
    void fixtureEvents();
    void updateAppliesTheReport();
    void timedOutPresenceKeepsLastSeen();
    void newDeviceHasDefaultGeometry();
    void whyDark_data();
    void whyDark();
    void writesSendOneCommandEach_data();
    void writesSendOneCommandEach();
    void sameWriteTwiceSendsTwice();
    void getOutsideTheModelIsNull();
    void headerTitles_data();
    void headerTitles();

private:
    EventSource m_library;
    std::unique_ptr<DeviceModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_DeviceModel::init()
{
    m_model = std::make_unique<DeviceModel>();
    m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void tst_DeviceModel::cleanup()
{
    m_tester.reset();
    m_model.reset();
}

void tst_DeviceModel::fixtureEvents_data()
{
    QTest::addColumn<QList<int>>("actions");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("online");

    QTest::newRow("added") << QList<int> { Action::Added } << 1 << true;
    QTest::newRow("update of an unknown id") << QList<int> { Action::Apply } << 0 << false;
    QTest::newRow("offline of an unknown id") << QList<int> { Action::Removed } << 0 << false;
    QTest::newRow("added twice") << QList<int> { Action::Added, Action::Added } << 1 << true;
    QTest::newRow("offline keeps the row")
            << QList<int> { Action::Added, Action::Removed } << 1 << false;
    QTest::newRow("back online")
            << QList<int> { Action::Added, Action::Removed, Action::Added } << 1 << true;
    QTest::newRow("unknown action") << QList<int> { Action::Added, 9 } << 1 << true;
    QTest::newRow("unknown action first") << QList<int> { 9 } << 0 << false;
}

void tst_DeviceModel::fixtureEvents()
{
    QFETCH(QList<int>, actions);
    QFETCH(int, rows);
    QFETCH(bool, online);

    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    for (const int action : actions)
        m_library.publish(fixtureEvent(action));
    QCOMPARE(m_model->rowCount(), rows);
    QCOMPARE(inserted.size(), rows);
    if (rows > 0) {
        const QModelIndex index = m_model->index(0, 0);
        QCOMPARE(index.data(DeviceModel::OnlineStatusRole).toBool(), online);
        QCOMPARE(index.data(DeviceModel::NameRole).toString(), u"New Device"_s);
        QCOMPARE(index.data(DeviceModel::IdRole).toString(), u"7"_s);
    }
}

void tst_DeviceModel::updateAppliesTheReport()
{
    m_library.publish(fixtureEvent(Action::Added));
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_library.publish(updateEvent());

    QVERIFY(!changed.isEmpty());
    const QList<QVariant> last = changed.last();
    QCOMPARE(last.at(0).toModelIndex(), m_model->index(0, 0));
    QCOMPARE(last.at(1).toModelIndex(), m_model->index(0, 21));

    const auto *device = qobject_cast<Device *>(m_model->get(0));
    QVERIFY(device);
    QCOMPARE(device->name(), u"Bar 1"_s);
    QCOMPARE(device->mac(), u"02:00:00:00:00:07"_s);
    QCOMPARE(device->ip(), u"10.0.0.7"_s);
    QCOMPARE(device->resolution(), QSize(100, 20));
    QCOMPARE(device->outerProportions(), QSize(108, 28));
    QCOMPARE(device->streamIndex(), 255);
    QCOMPARE(device->lostPacketCount(), 5);
    QCOMPARE(device->latencyAvgMs(), 1.25f);
    QCOMPARE(device->osVersion(), u"os 2"_s);
    QCOMPARE(device->softwareVersion(), u"sw 3"_s);
    QCOMPARE(device->useAppSettings(), false);
    QCOMPARE(device->coordinates(), QPoint(10, -3));
    QCOMPARE(device->rotation(), 90.0f);
    QCOMPARE(device->fixtureSettings().position, QPoint(1, 2));

    QCOMPARE(m_model->index(0, 4).data().toString(), u"100 x 20"_s);
    QCOMPARE(m_model->index(0, 5).data().toString(), u"(10, -3)"_s);
    QCOMPARE(m_model->index(0, 4).data(DeviceModel::TypeRole).toString(), u"QSize"_s);
    QCOMPARE(m_model->index(0, 19).data(DeviceModel::TypeRole).toString(), u"FixtureSettings"_s);
    QCOMPARE(m_model->index(0, 0).data(DeviceModel::ValueRole).toString(), u"Bar 1"_s);
    QCOMPARE(m_model->index(0, 5).data(DeviceModel::ValueRole).toPoint(), QPoint(10, -3));
}

void tst_DeviceModel::timedOutPresenceKeepsLastSeen()
{
    m_library.publish(fixtureEvent(Action::Added));
    auto *device = qobject_cast<Device *>(m_model->get(0));
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-1);
    device->setLastSeen(longAgo);

    Message<Event::Fixture> report = updateEvent();
    report.payload.presenceTimedOut = true;
    m_library.publish(report);
    QCOMPARE(device->lastSeen(), longAgo);

    report.payload.presenceTimedOut = false;
    m_library.publish(report);
    QVERIFY(device->lastSeen() > longAgo);
}

void tst_DeviceModel::newDeviceHasDefaultGeometry()
{
    m_library.publish(fixtureEvent(Action::Added));
    QCOMPARE(m_model->index(0, 4).data().toString(), u"54 x 36"_s);
    QCOMPARE(m_model->index(0, 0).data(DeviceModel::OuterProportionsRole).toSize(),
             QSize(62, 44));
}

void tst_DeviceModel::whyDark_data()
{
    QTest::addColumn<QSize>("resolution");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<bool>("oversized");

    QTest::newRow("lit") << QSize(100, 20) << false << false;
    QTest::newRow("id at two addresses") << QSize(100, 20) << true << false;
    QTest::newRow("largest that fits one datagram") << QSize(2182, 10) << false << false;
    QTest::newRow("one pixel more") << QSize(21821, 1) << false << true;
}

// The row says why a fixture that answers may still stay dark, and forgets it once it is fixed.
void tst_DeviceModel::whyDark()
{
    QFETCH(QSize, resolution);
    QFETCH(bool, conflict);
    QFETCH(bool, oversized);

    m_library.publish(fixtureEvent(Action::Added));
    Message<Event::Fixture> report = updateEvent();
    report.payload.resolution = resolution;
    report.payload.addressConflict = conflict;
    m_library.publish(report);
    const QModelIndex row = m_model->index(0, 0);
    QCOMPARE(row.data(DeviceModel::AddressConflictRole).toBool(), conflict);
    QCOMPARE(row.data(DeviceModel::OversizedRole).toBool(), oversized);

    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_library.publish(updateEvent());
    QCOMPARE(row.data(DeviceModel::AddressConflictRole).toBool(), false);
    QCOMPARE(row.data(DeviceModel::OversizedRole).toBool(), false);
    QVERIFY(!changed.isEmpty());
}

void tst_DeviceModel::writesSendOneCommandEach_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QPoint>("requested"); // appSettings.position afterwards

    const FixtureSettings placement { QPoint(30, 40), 15.0f, 2.0f };
    const QVariant placementValue = QVariant::fromValue(placement);
    QTest::newRow("appsettings") << 0 << int(DeviceModel::AppSettingsRole) << placementValue
                                 << true << QPoint(30, 40);
    QTest::newRow("coordinates") << 0 << int(DeviceModel::CoordinatesRole)
                                 << QVariant(QPoint(5, 6)) << true << QPoint(5, 6);
    QTest::newRow("edit role of column 18 writes appSettings")
            << 18 << int(Qt::EditRole) << placementValue << true << QPoint(30, 40);
    QTest::newRow("not a placement gives the default")
            << 0 << int(DeviceModel::AppSettingsRole) << QVariant(u"text"_s) << true << QPoint();
    QTest::newRow("onlinestatus has no writer")
            << 0 << int(DeviceModel::OnlineStatusRole) << QVariant(false) << false << QPoint();
    QTest::newRow("reportedsettings has no writer") << 0 << int(DeviceModel::ReportedSettingsRole)
                                                    << placementValue << false << QPoint();
    QTest::newRow("edit role of column 20 has no writer")
            << 20 << int(Qt::EditRole) << placementValue << false << QPoint();
    QTest::newRow("display role") << 0 << int(Qt::DisplayRole) << QVariant(u"x"_s) << false
                                  << QPoint();
}

void tst_DeviceModel::writesSendOneCommandEach()
{
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, value);
    QFETCH(bool, written);
    QFETCH(QPoint, requested);

    m_library.publish(fixtureEvent(Action::Added));
    m_library.publish(updateEvent());
    CommandRecorder commands;
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex index = m_model->index(0, column);

    QCOMPARE(m_model->setData(index, value, role), written);
    const auto *device = qobject_cast<Device *>(m_model->get(0));
    QCOMPARE(device->appSettings().position, requested);
    // The placement in effect is the reported one until the fixture reports the new one.
    QCOMPARE(device->coordinates(), QPoint(10, -3));
    if (!written) {
        QCOMPARE(commands.fixture.size(), 0);
        QCOMPARE(changed.size(), 0);
        return;
    }
    QCOMPARE(commands.fixture.size(), 1);
    const auto &command = commands.fixture.first();
    QCOMPARE(command.header.action, Action::Apply);
    QCOMPARE(command.payload.fixtureId, kId);
    QCOMPARE(command.payload.highlighted, false);
    QCOMPARE(command.payload.appSettings, device->appSettings());
    QVERIFY(command.payload.name.isEmpty());
    QCOMPARE(changed.last().at(0).toModelIndex(), index);
    QCOMPARE(changed.last().at(2).value<QList<int>>(),
             QList<int>({ role, Qt::EditRole, Qt::DisplayRole }));
}

void tst_DeviceModel::sameWriteTwiceSendsTwice()
{
    m_library.publish(fixtureEvent(Action::Added));
    CommandRecorder commands;
    const QVariant value = QVariant::fromValue(FixtureSettings { QPoint(1, 1), 0.0f, 1.0f });
    QVERIFY(m_model->setData(m_model->index(0, 0), value, DeviceModel::AppSettingsRole));
    QVERIFY(m_model->setData(m_model->index(0, 0), value, DeviceModel::AppSettingsRole));
    QCOMPARE(commands.fixture.size(), 2);
    QVERIFY(!m_model->setData(m_model->index(5, 0), value, DeviceModel::AppSettingsRole));
    QCOMPARE(commands.fixture.size(), 2);
}

void tst_DeviceModel::getOutsideTheModelIsNull()
{
    m_library.publish(fixtureEvent(Action::Added));
    QVERIFY(m_model->get(0));
    QCOMPARE(m_model->get(-1), nullptr);
    QCOMPARE(m_model->get(m_model->rowCount()), nullptr);
}

void tst_DeviceModel::headerTitles_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QVariant>("title");
    QTest::newRow("position") << 5 << QVariant(u"Position"_s);
    QTest::newRow("six has none") << 6 << QVariant();
    QTest::newRow("seven") << 7 << QVariant(u"Last Seen"_s);
    QTest::newRow("twelve has none") << 12 << QVariant();
    QTest::newRow("twenty") << 20 << QVariant(u"Use app settings"_s);
    QTest::newRow("twenty-one has none") << 21 << QVariant();
}

void tst_DeviceModel::headerTitles()
{
    QFETCH(int, section);
    QFETCH(QVariant, title);
    QCOMPARE(m_model->headerData(section, Qt::Horizontal), title);
    QCOMPARE(m_model->headerData(section, Qt::Vertical), QVariant(section + 1));
    QCOMPARE(m_model->headerData(section, Qt::Horizontal, Qt::EditRole), QVariant());
}

QTEST_GUILESS_MAIN(tst_DeviceModel)
#include "tst_devicemodel.moc"
