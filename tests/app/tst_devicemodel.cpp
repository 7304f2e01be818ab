/*
 * Publishes fixture events on the message bus and checks what a fixture table model makes of them:
 * rows, change signals, commands back to the library and the layout file on disk. One EventSource
 * feeds every living model; a test creates its CommandRecorder at the point from which commands
 * count. Tests without a layout use m_model from init(), while layout tests write the file first
 * and then build a second model over it with layoutModel(), since the file is read on
 * construction. Rows and data are current as soon as publish returns, but change signals can be
 * held back for a notification interval, so checks on those wait with the event loop running.
 */
#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/layoutfile.h"
#include "app/models/layoutstore.h"
#include "app/placement/placementhistory.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// The same id as "Bar 7" in kTwoFixtures, so an event with the default id reaches the first row of
// a layout model.
constexpr qint64 kId = 7;

// Carries nothing but the action and the id; the rest of the payload keeps its defaults.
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
    // Apply changes a row that exists but makes none, so a test publishes Added for the id first.
    Message<Event::Fixture> message = fixtureEvent(Action::Apply);
    auto &payload = message.payload;
    payload.name = u"Bar 1"_s;
    payload.mac = u"02:00:00:00:00:07"_s;
    payload.ipAddress = u"10.0.0.7"_s;
    payload.resolution = QSize(100, 20);
    payload.streamIndex = -1; // the byte 255
    // Larger than 32 bits on purpose: the device gives back the low half, 5.
    payload.lostPacketCount = (qint64(1) << 32) + 5;
    payload.latencyAvgMs = 1.25;
    payload.latencyVarMs = 0.5;
    payload.osVersion = u"os 2"_s;
    payload.softwareVersion = u"sw 3"_s;
    // The fixture places itself, so the reported settings count as the placement in effect and not
    // what the application asks for.
    payload.useAppSettings = false;
    // Reported and own settings differ in every field, so a mix-up of the two shows in the
    // comparison.
    payload.reportedSettings = FixtureSettings { QPoint(10, -3), 90.0f, 2.0f };
    payload.fixtureSettings = FixtureSettings { QPoint(1, 2), 0.0f, 1.0f };
    return message;
}

// A report of a fixture that takes the application's placement, at its reported position.
Message<Event::Fixture> placedReport(qint64 id, QPoint reported = QPoint())
{
    Message<Event::Fixture> message = updateEvent();
    message.payload.fixtureId = id;
    message.payload.useAppSettings = true;
    // Without a position argument the fixture reports (0, 0), which arrangeUnplacedFixtures takes
    // as unplaced if the layout has no entry for it.
    message.payload.reportedSettings = FixtureSettings { reported, 0.0f, 1.0f };
    return message;
}

// A short write counts as failure as well. Opening for writing empties an existing file, so tests
// can use one path for several contents, and the file is closed when the function returns.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Two fixtures, both absent until they appear.
const QByteArray kTwoFixtures = R"({"version": 1, "fixtures": [
    {"id": "0x0000000000000007", "name": "Bar 7", "width": 100, "height": 20, "x": 845,
     "y": 452, "rotation": 30.0, "zoom": 1.0, "stream": 1},
    {"id": "0x0000000000000008", "name": "Bar 8", "width": 54, "height": 36, "x": 10,
     "y": 20, "rotation": 0.0, "zoom": 1.0, "stream": 0}]})";

// Takes each recorded fixture command in order whatever its action, so a comparison of the whole
// list also shows a command too many.
QList<QPoint> commandedPositions(const CommandRecorder &commands)
{
    QList<QPoint> positions;
    for (const auto &command : commands.fixture)
        positions.append(command.payload.appSettings.position);
    return positions;
}

// The id role's texts of the fixtures with these ids.
QStringList idTexts(std::initializer_list<quint64> ids)
{
    // Builds the expected texts with the layout file's own formatter, which gives 7 as
    // "0x0000000000000007", the form the id role uses too.
    QStringList texts;
    for (const quint64 id : ids)
        texts.append(LayoutFile::idText(id));
    return texts;
}

} // namespace

// The fixture for each test is built anew by init() and torn down by cleanup(), which run around
// each test function and each data row. What stays between tests is the folder and the event
// source.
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
    void outsideTheFrame_data();
    void outsideTheFrame();
    void writesSendOneCommandEach_data();
    void writesSendOneCommandEach();
    void sameWriteTwiceSendsTwice();
    void getOutsideTheModelIsNull();
    void headerTitles_data();
    void headerTitles();
    void layoutFixturesAreOfflineRows();
    void placementSurvivesARestart();
    void importAppliesToOnlineAndAbsentFixtures();
    void forgetFixtures();
    void importIsPreviewedAndUndoneAsOneStep();
    void forgetIsUndoable_data();
    void forgetIsUndoable();
    void arrangeUnplacedFixtures();
    void unreadableLayoutIsNoticedOnce();
    void unreadableLayoutKeepsWhatCanBeRead();
    void reportsAreCoalescedPerRow();
    void changeSignalsNameTheRoles_data();
    void changeSignalsNameTheRoles();
    void statisticsRoles_data();
    void statisticsRoles();
    void offlineRowsOutsideTheLayoutAreBounded();
    void layoutRowsStay();

private:
    // A model over the layout file in m_folder, checked by a tester of its own.
    std::unique_ptr<DeviceModel> layoutModel();
    // No file is there until a test writes it or a model saves to it, so a layout model can also
    // start empty.
    QString layoutPath() const { return m_folder.filePath(u"layout.json"_s); }

    // One folder for the whole run. cleanup() removes only layout.json; other files stay until the
    // folder goes, and a test that needs them gone has to delete them.
    QTemporaryDir m_folder;
    // Holds the tester of the latest layout model; building another replaces it.
    std::unique_ptr<QAbstractItemModelTester> m_layoutTester;
    // Reaches all models alive at the moment. In the layout tests that includes m_model, which
    // sees the same events next to the layout model.
    EventSource m_library;
    std::unique_ptr<DeviceModel> m_model;
    // Declared after the model it watches, so that it is destroyed before it.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

void tst_DeviceModel::init()
{
    // Built without a layout path, so these tests start with no rows.
    m_model = std::make_unique<DeviceModel>();
    m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

// Reads whatever is at layoutPath() at this moment and sends the placements found there, so the
// file and a CommandRecorder that is to see them have to be there before the call.
std::unique_ptr<DeviceModel> tst_DeviceModel::layoutModel()
{
    auto model = std::make_unique<DeviceModel>(layoutPath(), nullptr);
    m_layoutTester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    return model;
}

void tst_DeviceModel::cleanup()
{
    m_layoutTester.reset();
    // The test's local model is gone by now, so a save made at its end is removed too and the next
    // test starts without a layout.
    QFile::remove(layoutPath());
    // The tester goes before its model, as it refers to it.
    m_tester.reset();
    m_model.reset();
}

// The actions are played in order for one id; rows and online describe the state after the last.
// Only Added makes a row, and Removed turns a row offline without deleting it.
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
    // 9 is none of the known actions: it neither changes a row nor makes one.
    QTest::newRow("unknown action") << QList<int> { Action::Added, 9 } << 1 << true;
    QTest::newRow("unknown action first") << QList<int> { 9 } << 0 << false;
}

void tst_DeviceModel::fixtureEvents()
{
    QFETCH(QList<int>, actions);
    QFETCH(int, rows);
    QFETCH(bool, online);

    // Counting insertions besides rows shows that a second Added reuses the row instead of
    // removing and inserting it.
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    for (const int action : actions)
        m_library.publish(fixtureEvent(action));
    QCOMPARE(m_model->rowCount(), rows);
    QCOMPARE(inserted.size(), rows);
    // Without a row there is nothing to read; the online column of those table rows is not used.
    if (rows > 0) {
        const QModelIndex index = m_model->index(0, 0);
        QCOMPARE(index.data(DeviceModel::OnlineStatusRole).toBool(), online);
        QCOMPARE(index.data(DeviceModel::NameRole).toString(), u"New Device"_s);
        QCOMPARE(index.data(DeviceModel::IdRole).toString(), u"0x0000000000000007"_s);
    }
}

void tst_DeviceModel::updateAppliesTheReport()
{
    m_library.publish(fixtureEvent(Action::Added));
    // Created after Added, so the signals of the new row are not counted.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_library.publish(updateEvent());

    QVERIFY(!changed.isEmpty());
    const QList<QVariant> last = changed.last();
    // A change is signalled for the whole row, from column 0 to the last one, 21, because one
    // value can show in several columns.
    QCOMPARE(last.at(0).toModelIndex(), m_model->index(0, 0));
    QCOMPARE(last.at(1).toModelIndex(), m_model->index(0, 21));

    const auto *device = qobject_cast<Device *>(m_model->get(0));
    QVERIFY(device);
    QCOMPARE(device->name(), u"Bar 1"_s);
    QCOMPARE(device->mac(), u"02:00:00:00:00:07"_s);
    QCOMPARE(device->ip(), u"10.0.0.7"_s);
    QCOMPARE(device->resolution(), QSize(100, 20));
    // The outline adds a border of 4 pixels on each side: 100 + 8 by 20 + 8.
    QCOMPARE(device->outerProportions(), QSize(108, 28));
    QCOMPARE(device->streamIndex(), 255);
    QCOMPARE(device->lostPacketCount(), 5);
    QCOMPARE(device->latencyAvgMs(), 1.25f);
    QCOMPARE(device->osVersion(), u"os 2"_s);
    QCOMPARE(device->softwareVersion(), u"sw 3"_s);
    QCOMPARE(device->useAppSettings(), false);
    // Position and rotation come from the reported settings; the fixture's own settings are kept
    // apart and read (1, 2).
    QCOMPARE(device->coordinates(), QPoint(10, -3));
    QCOMPARE(device->rotation(), 90.0f);
    QCOMPARE(device->fixtureSettings().position, QPoint(1, 2));

    // The display role gives text by column, 4 for the size and 5 for the position. The type and
    // value roles go by column as well, naming the type and giving the value unformatted.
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
    // Moved back a day so that a renewed time differs clearly, without waiting in the test.
    device->setLastSeen(longAgo);

    Message<Event::Fixture> report = updateEvent();
    report.payload.presenceTimedOut = true;
    m_library.publish(report);
    // A report that comes because the fixture fell silent is no sign of life and must not renew
    // the time.
    QCOMPARE(device->lastSeen(), longAgo);

    report.payload.presenceTimedOut = false;
    m_library.publish(report);
    QVERIFY(device->lastSeen() > longAgo);
}

void tst_DeviceModel::newDeviceHasDefaultGeometry()
{
    m_library.publish(fixtureEvent(Action::Added));
    // The size before any report is 54 x 36; with the 4-pixel border on each side the outline is
    // 62 x 44.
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
    // The limit is on the number of pixels: 2182 x 10 is 21820 and still fits, while 21821 x 1 in
    // the next row is one more and does not.
    QTest::newRow("largest that fits one datagram") << QSize(2182, 10) << false << false;
    QTest::newRow("one pixel more") << QSize(21821, 1) << false << true;
}

// The row says why a fixture that answers may still stay dark, and forgets it once it is fixed.
void tst_DeviceModel::whyDark()
{
    QFETCH(QSize, resolution);
    QFETCH(bool, conflict);
    QFETCH(bool, oversized);

    // The row exists before the report, which would otherwise be dropped as one of an unknown id.
    m_library.publish(fixtureEvent(Action::Added));
    Message<Event::Fixture> report = updateEvent();
    report.payload.resolution = resolution;
    report.payload.addressConflict = conflict;
    m_library.publish(report);
    const QModelIndex row = m_model->index(0, 0);
    QCOMPARE(row.data(DeviceModel::AddressConflictRole).toBool(), conflict);
    QCOMPARE(row.data(DeviceModel::OversizedRole).toBool(), oversized);

    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    // The plain report has a small size and no conflict, so both reasons have to go, whichever was
    // set.
    m_library.publish(updateEvent());
    QCOMPARE(row.data(DeviceModel::AddressConflictRole).toBool(), false);
    QCOMPARE(row.data(DeviceModel::OversizedRole).toBool(), false);
    // The views hear of it, with the role that changed.
    if (conflict || oversized) {
        // The first report has just been signalled, so this change may be held until the interval
        // is over.
        QTRY_VERIFY(!changed.isEmpty());
        const QList<int> roles = changed.last().at(2).value<QList<int>>();
        QVERIFY(roles.contains(conflict ? DeviceModel::AddressConflictRole
                                        : DeviceModel::OversizedRole));
    }
}

void tst_DeviceModel::outsideTheFrame_data()
{
    // The 100 x 20 pixels lie inside the outline's 4-pixel border, on a 1280 x 720 frame.
    QTest::addColumn<QPoint>("position");
    // The position is that of the outline's corner, so the first pixel lies at x + 4 and y + 4.
    QTest::addColumn<float>("rotation");
    QTest::addColumn<bool>("outside");

    QTest::newRow("inside") << QPoint(100, 100) << 0.0f << false;
    // The pixels run from 1180 up to 1280, the width of the frame. One column further they would
    // end at 1281.
    QTest::newRow("last column on the right edge") << QPoint(1176, 100) << 0.0f << false;
    QTest::newRow("one column past it") << QPoint(1177, 100) << 0.0f << true;
    // A position of -4 puts the first pixel column at 0: the border may leave the frame, the
    // pixels may not.
    QTest::newRow("border past the left edge") << QPoint(-4, 100) << 0.0f << false;
    QTest::newRow("a column past the left edge") << QPoint(-5, 100) << 0.0f << true;
    // The pixel rows run from 700 to 720, the height of the frame.
    QTest::newRow("last row on the bottom edge") << QPoint(100, 696) << 0.0f << false;
    // Turning is about the centre, here (154, 710). Upright, the 100 pixels reach from y 660 to
    // 760, past the bottom edge at 720; half round they cover the same area as unturned.
    QTest::newRow("turned upright there") << QPoint(100, 696) << 90.0f << true;
    QTest::newRow("turned half round there") << QPoint(100, 696) << 180.0f << false;
}

// A fixture whose window reaches outside the frame gets black there; its row says so, and the
// rows follow a new frame size.
void tst_DeviceModel::outsideTheFrame()
{
    QFETCH(QPoint, position);
    QFETCH(float, rotation);
    QFETCH(bool, outside);

    m_library.publish(fixtureEvent(Action::Added));
    Message<Event::Fixture> report = updateEvent();
    report.payload.reportedSettings = FixtureSettings { position, rotation, 1.0f };
    m_library.publish(report);
    const QModelIndex row = m_model->index(0, 0);
    // Without a frame size nothing counts as outside, wherever the fixture is.
    QCOMPARE(row.data(DeviceModel::OutsideFrameRole).toBool(), false); // no video yet

    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->setFrameSize(QSize(1280, 720));
    // A new frame size is signalled at once and in one signal, unlike reports, which can be held
    // back.
    QCOMPARE(changed.size(), 1);
    QVERIFY(changed.constFirst().at(2).value<QList<int>>().contains(DeviceModel::OutsideFrameRole));
    QCOMPARE(row.data(DeviceModel::OutsideFrameRole).toBool(), outside);

    // Moved to the middle: inside, told by the row's change.
    report.payload.reportedSettings.position = QPoint(600, 300);
    m_library.publish(report);
    // The role is computed from the current placement, so it is right even while the signal for
    // the change still waits.
    QCOMPARE(row.data(DeviceModel::OutsideFrameRole).toBool(), false);
}

// Each row writes one value through setData. Where nothing is written, the requested position
// stays at its default (0, 0).
void tst_DeviceModel::writesSendOneCommandEach_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QPoint>("requested"); // appSettings.position afterwards

    // Differs from the reported (10, -3) and from the default, so the source of a position can be
    // told from its value.
    const FixtureSettings placement { QPoint(30, 40), 15.0f, 2.0f };
    const QVariant placementValue = QVariant::fromValue(placement);
    QTest::newRow("appsettings") << 0 << int(DeviceModel::AppSettingsRole) << placementValue
                                 << true << QPoint(30, 40);
    QTest::newRow("coordinates") << 0 << int(DeviceModel::CoordinatesRole)
                                 << QVariant(QPoint(5, 6)) << true << QPoint(5, 6);
    // The edit role goes by the column, not by a role of its own: column 18 writes the
    // application's settings, column 20 has no writer.
    QTest::newRow("edit role of column 18 writes appSettings")
            << 18 << int(Qt::EditRole) << placementValue << true << QPoint(30, 40);
    // A value of another type is not refused: it turns into a default placement, which is stored
    // and sent.
    QTest::newRow("not a placement gives the default")
            << 0 << int(DeviceModel::AppSettingsRole) << QVariant(u"text"_s) << true << QPoint();
    QTest::newRow("onlinestatus has no writer")
            << 0 << int(DeviceModel::OnlineStatusRole) << QVariant(false) << false << QPoint();
    // What the fixture reports can be changed by its reports but not through setData.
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
    // Created after the row is set up, so what it records comes from the write alone.
    CommandRecorder commands;
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    const QModelIndex index = m_model->index(0, column);

    QCOMPARE(m_model->setData(index, value, role), written);
    const auto *device = qobject_cast<Device *>(m_model->get(0));
    // The write goes into the application's settings at once, in contrast to the placement in
    // effect.
    QCOMPARE(device->appSettings().position, requested);
    // The placement in effect is the reported one until the fixture reports the new one.
    QCOMPARE(device->coordinates(), QPoint(10, -3));
    // A refused write must leave no trace: neither a command nor a change signal.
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
    // The command carries the whole placement, even if the write changed only the position.
    QCOMPARE(command.payload.appSettings, device->appSettings());
    QVERIFY(command.payload.name.isEmpty());
    // Signalled at once for the whole row (a placement shows in several columns), and once:
    // what the write changed comes with it, not again with the next coalesced signals.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), m_model->index(0, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(),
             m_model->index(0, DeviceModel::kColumnCount - 1));
    const QList<int> roles = changed.first().at(2).value<QList<int>>();
    // The written role comes first, then edit and display, then the roles that changed. In the
    // edit role's own table row it therefore stands twice at the front.
    QCOMPARE(roles.mid(0, 3), QList<int>({ role, Qt::EditRole, Qt::DisplayRole }));
    QVERIFY(roles.contains(DeviceModel::AppSettingsRole));
    // Two intervals give a signal held back by mistake the time to show up.
    QTest::qWait(2 * DeviceModel::kNotifyIntervalMs);
    QCOMPARE(changed.size(), 1);
}

void tst_DeviceModel::sameWriteTwiceSendsTwice()
{
    m_library.publish(fixtureEvent(Action::Added));
    CommandRecorder commands;
    const QVariant value = QVariant::fromValue(FixtureSettings { QPoint(1, 1), 0.0f, 1.0f });
    QVERIFY(m_model->setData(m_model->index(0, 0), value, DeviceModel::AppSettingsRole));
    QVERIFY(m_model->setData(m_model->index(0, 0), value, DeviceModel::AppSettingsRole));
    // Equal writes are not merged: each is sent, although the second changes nothing in the model.
    QCOMPARE(commands.fixture.size(), 2);
    // There is no row 5, so the index is invalid and the write is refused without a command.
    QVERIFY(!m_model->setData(m_model->index(5, 0), value, DeviceModel::AppSettingsRole));
    QCOMPARE(commands.fixture.size(), 2);
}

void tst_DeviceModel::getOutsideTheModelIsNull()
{
    m_library.publish(fixtureEvent(Action::Added));
    QVERIFY(m_model->get(0));
    // Both ends are checked: one before the first row and the row count itself, one past the last.
    QCOMPARE(m_model->get(-1), nullptr);
    QCOMPARE(m_model->get(m_model->rowCount()), nullptr);
}

// The sections without a title are columns too; their header is an invalid QVariant, not an empty
// text.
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
    // The vertical header counts rows from 1.
    QCOMPARE(m_model->headerData(section, Qt::Vertical), QVariant(section + 1));
    // Titles answer to the display role alone.
    QCOMPARE(m_model->headerData(section, Qt::Horizontal, Qt::EditRole), QVariant());
}

// The layout's fixtures are rows from the start: offline, never seen, drawn at their saved
// placement; the library is told the placements at once and again when its pool first reports.
void tst_DeviceModel::layoutFixturesAreOfflineRows()
{
    QVERIFY(writeAll(layoutPath(), kTwoFixtures));
    // Created before the model, because the model sends the placements while it is being built.
    CommandRecorder commands;
    const auto model = layoutModel();

    QCOMPARE(model->rowCount(), 2);
    // Used again after later events: the row keeps its place when the fixture appears, so this
    // index still refers to it.
    const QModelIndex first = model->index(0, 0);
    QCOMPARE(first.data(DeviceModel::NameRole).toString(), u"Bar 7"_s);
    QCOMPARE(first.data(DeviceModel::IdRole).toString(), u"0x0000000000000007"_s);
    QCOMPARE(first.data(DeviceModel::OnlineStatusRole).toBool(), false);
    // Undefined instead of some early date, so a fixture never seen can be told from one seen long
    // ago.
    QCOMPARE(first.data(DeviceModel::LastSeenRole), QVariant());
    QCOMPARE(first.data(DeviceModel::ResolutionRole).toSize(), QSize(100, 20));
    QCOMPARE(first.data(DeviceModel::StreamIndexRole).toInt(), 1);
    QCOMPARE(first.data(DeviceModel::CoordinatesRole).toPoint(), QPoint(845, 452));
    QCOMPARE(first.data(DeviceModel::RotationRole).toFloat(), 30.0f);
    // One command per fixture, in the order of the file.
    QCOMPARE(commandedPositions(commands), QList<QPoint>({ QPoint(845, 452), QPoint(10, 20) }));
    QCOMPARE(commands.fixture.first().payload.appSettings.rotation, 30.0f);

    Message<Event::FixturePool> pool;
    m_library.publish(pool);
    m_library.publish(pool);
    // Two at the start and two for the first pool report; the second pool report adds none.
    QCOMPARE(commands.fixture.size(), 4);

    // The fixture appears: the same row, online, and nothing more is sent.
    m_library.publish(fixtureEvent(Action::Added));
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(first.data(DeviceModel::OnlineStatusRole).toBool(), true);
    QCOMPARE(commands.fixture.size(), 4);
    QCOMPARE(model->layoutNotice(), QString());
}

// A placement made in one run is there in the next, over the same file; moving the fixture
// while it is absent changes the file too.
void tst_DeviceModel::placementSurvivesARestart()
{
    // Starts without a file, so what the second model finds was saved by this one.
    auto model = layoutModel();
    m_library.publish(fixtureEvent(Action::Added));
    // Gives the row a name and a size. Both are saved with the placement, which lets the next run
    // show the fixture before it appears.
    m_library.publish(placedReport(kId));
    const FixtureSettings placement { QPoint(845, 452), 12.5f, 1.0f };
    QVERIFY(model->setData(model->index(0, 0), QVariant::fromValue(placement),
                           DeviceModel::AppSettingsRole));
    // Selection alone does not put a fixture in the layout.
    m_library.publish(fixtureEvent(Action::Added, 8));
    model->onSelectionChanged(QItemSelection(model->index(1, 0), model->index(1, 0)), {});
    // Ends the first run. The model must be gone before another one opens the file; by then the
    // placement is on disk.
    model.reset();

    // Leaves out the first run's command, so the single position below was sent by the second
    // model when it started.
    CommandRecorder commands;
    model = layoutModel();
    // Fixture 8 was known and selected but never placed, so it is missing here.
    QCOMPARE(model->rowCount(), 1);
    auto *device = qobject_cast<Device *>(model->get(0));
    QCOMPARE(device->deviceId(), quint64(kId));
    QCOMPARE(device->name(), u"Bar 1"_s);
    QCOMPARE(device->resolution(), QSize(100, 20));
    QVERIFY(!device->isOnline());
    QCOMPARE(device->appSettings(), placement);
    // For an absent fixture the saved placement also serves as the reported one, so it is drawn
    // where it was left.
    QCOMPARE(device->reportedSettings(), placement);
    QCOMPARE(commandedPositions(commands), QList<QPoint>({ QPoint(845, 452) }));

    QVERIFY(model->setData(model->index(0, 0), QPoint(5, 6), DeviceModel::CoordinatesRole));
    // No report can come from an absent fixture, so a write takes effect right away. An online one
    // keeps its reported position until it answers.
    QCOMPARE(device->coordinates(), QPoint(5, 6));
    model.reset();
    // A store of its own reads the file back, so the check does not depend on what the model holds
    // in memory.
    QCOMPARE(LayoutStore(layoutPath()).entry(kId)->placement.position, QPoint(5, 6));
}

// An imported layout replaces the placement of the online fixture at once, adds the absent
// one and reports the fixture it could not read; an export holds both.
void tst_DeviceModel::importAppliesToOnlineAndAbsentFixtures()
{
    const auto model = layoutModel();
    m_library.publish(fixtureEvent(Action::Added));
    // Reports another position than the import brings, so requested and effective placement can be
    // told apart afterwards.
    m_library.publish(placedReport(kId, QPoint(10, -3)));
    const QString importPath = m_folder.filePath(u"import.json"_s);
    // Three cases in one file: the online fixture without a name, an absent one in full, and one
    // whose x is a text. The last is reported by its place in the file, counted from 1.
    QVERIFY(writeAll(importPath, R"({"version": 1, "fixtures": [
        {"id": "0x0000000000000007", "x": 100, "y": 200},
        {"id": "0x00000000000000a0", "name": "Far", "width": 8, "height": 4, "x": 300,
         "y": 400},
        {"id": "0x00000000000000a1", "x": "left", "y": 1}]})"));
    CommandRecorder commands;

    // An import takes two steps: importPreviewReady tells that the file has been read, and
    // applyImport() then leads to layoutImported with the report text.
    QSignalSpy imported(model.get(), &DeviceModel::layoutImported);
    QSignalSpy previewed(model.get(), &DeviceModel::importPreviewReady);
    model->importLayout(QUrl::fromLocalFile(importPath));
    QTRY_COMPARE(previewed.size(), 1);
    QVERIFY(model->importPending());
    // Until it is applied, a pending import sends nothing.
    QCOMPARE(commands.fixture.size(), 0);
    model->applyImport();
    QTRY_COMPARE(imported.size(), 1);
    QVERIFY(!model->importPending());
    // Taking the signal out empties the spy, so the wait for the second import below can count to
    // 1 again.
    const QString report = imported.takeFirst().at(0).toString();
    QVERIFY2(report.contains(u"2 fixture"_s) && report.contains(u"fixture 3: "_s),
             qPrintable(report));
    // Sent in the order of the file; the unreadable entry gives no command.
    QCOMPARE(commandedPositions(commands), QList<QPoint>({ QPoint(100, 200), QPoint(300, 400) }));
    QCOMPARE(commands.fixture.first().payload.fixtureId, kId);
    QCOMPARE(model->rowCount(), 2);
    const auto *online = qobject_cast<Device *>(model->get(0));
    QCOMPARE(online->appSettings().position, QPoint(100, 200));
    QCOMPARE(online->coordinates(), QPoint(10, -3)); // until the fixture reports it
    const auto *absent = qobject_cast<Device *>(model->get(1));
    QCOMPARE(absent->deviceId(), 0xa0u);
    QCOMPARE(absent->name(), u"Far"_s);
    QVERIFY(!absent->isOnline());
    // The absent fixture is at its place at once, while the online one above still shows what it
    // last reported.
    QCOMPARE(absent->coordinates(), QPoint(300, 400));

    const QString exportPath = m_folder.filePath(u"export.json"_s);
    QVERIFY(model->exportLayout(QUrl::fromLocalFile(exportPath)).contains(exportPath));
    QFile exported(exportPath);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const LayoutFile::Contents contents = LayoutFile::parse(exported.readAll());
    QCOMPARE(contents.entries.size(), 2);
    // The imported entry had no name, so the known one is kept and exported.
    QCOMPARE(contents.entries.at(0).name, u"Bar 1"_s);
    QCOMPARE(contents.entries.at(1).placement.position, QPoint(300, 400));

    // A file that is no layout changes nothing.
    QVERIFY(writeAll(importPath, R"({"version": 3, "fixtures": []})"));
    commands.fixture.clear();
    model->importLayout(QUrl::fromLocalFile(importPath));
    // A file of an unknown version ends in layoutImported by itself, with the reason in the text;
    // no applyImport() is needed.
    QTRY_COMPARE(imported.size(), 1);
    QVERIFY(imported.takeFirst().at(0).toString().contains(u"version 3"_s));
    QCOMPARE(commands.fixture.size(), 0);
    QCOMPARE(model->rowCount(), 2);
}

// An import says what it would move before anything changes; cancelled, nothing does; applied,
// it is one step of the history, and undone, the moved fixture is back, the added row and its
// entry are gone; redone, both are back.
void tst_DeviceModel::importIsPreviewedAndUndoneAsOneStep()
{
    QVERIFY(writeAll(layoutPath(), kTwoFixtures));
    const auto model = layoutModel();
    // Has to exist before the import, or there would be no step for it to undo.
    PlacementHistory history(model.get());
    m_library.publish(fixtureEvent(Action::Added));
    // Reports the saved position, so the fixture is online and the import is what moves it.
    m_library.publish(placedReport(kId, QPoint(845, 452)));
    const QString importPath = m_folder.filePath(u"import.json"_s);
    // 7 moves, 8 stays where it is, 0xa0 is new.
    QVERIFY(writeAll(importPath, R"({"version": 1, "fixtures": [
        {"id": "0x0000000000000007", "name": "Bar 7", "x": 100, "y": 200, "rotation": 30},
        {"id": "0x0000000000000008", "name": "Bar 8", "x": 10, "y": 20},
        {"id": "0x00000000000000a0", "name": "Far", "x": 300, "y": 400}]})"));
    QSignalSpy previewed(model.get(), &DeviceModel::importPreviewReady);
    QSignalSpy imported(model.get(), &DeviceModel::layoutImported);

    model->importLayout(QUrl::fromLocalFile(importPath));
    QTRY_COMPARE(previewed.size(), 1);
    // Two changes: fixture 7 moves and 0xa0 is new. Fixture 8 keeps its place and gets no line.
    QCOMPARE(previewed.first().at(1).toInt(), 2);
    const QStringList lines = previewed.first().at(2).toStringList();
    QCOMPARE(lines.size(), 2);
    // A move is told with the old and the new position, an added fixture by its name and as new.
    QVERIFY2(lines.at(0).contains(u"(845, 452)"_s) && lines.at(0).contains(u"(100, 200)"_s),
             qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains(u"Far"_s) && lines.at(1).contains(u"new"_s),
             qPrintable(lines.at(1)));
    QCOMPARE(previewed.first().at(3).toInt(), 3);
    model->cancelImport();
    QVERIFY(!model->importPending());
    QCOMPARE(model->rowCount(), 2);
    // Cancelling leaves the stored layout as it was and puts no step in the history.
    QCOMPARE(model->layoutStore()->entry(kId)->placement.position, QPoint(845, 452));
    QCOMPARE(history.position(), 0);

    // Cancelling dropped the pending import, so the file has to be read again before it can be
    // applied.
    model->importLayout(QUrl::fromLocalFile(importPath));
    QTRY_COMPARE(previewed.size(), 2);
    model->applyImport();
    QTRY_COMPARE(imported.size(), 1);
    QCOMPARE(model->rowCount(), 3);
    // One step for the moved and the added fixture together, so a single undo takes back both.
    QCOMPARE(history.position(), 1);

    // Created after the import, so it records what undo and redo send.
    CommandRecorder commands;
    history.undo();
    QCOMPARE(model->rowCount(), 2);
    const auto *online = qobject_cast<Device *>(model->get(0));
    QCOMPARE(online->appSettings().position, QPoint(845, 452));
    QCOMPARE(model->layoutStore()->entry(kId)->placement.position, QPoint(845, 452));
    // Undoing removes the added fixture from the layout as well as from the rows; otherwise it
    // would be back at the next start.
    QVERIFY(!model->layoutStore()->contains(0xa0));
    QVERIFY(commandedPositions(commands).contains(QPoint(845, 452)));
    // The library must drop the added fixture too. Searched for by action and id, since the undo
    // also sends the old placement and the order does not matter.
    QVERIFY(std::any_of(commands.fixture.cbegin(), commands.fixture.cend(), [](const auto &c) {
        return c.header.action == Action::Removed && c.payload.fixtureId == 0xa0;
    }));

    history.redo();
    QCOMPARE(model->rowCount(), 3);
    // The device object of the online fixture is the same throughout, so the pointer taken after
    // the undo can still be read.
    QCOMPARE(online->appSettings().position, QPoint(100, 200));
    QCOMPARE(model->layoutStore()->entry(0xa0)->placement.position, QPoint(300, 400));
}

void tst_DeviceModel::forgetIsUndoable_data()
{
    QTest::addColumn<bool>("online");
    QTest::newRow("absent fixture") << false;
    QTest::newRow("online fixture") << true;
}

// Undone, a forgotten fixture is back in the layout with its placement, and in the list as the
// same row object; redone, it is forgotten again.
void tst_DeviceModel::forgetIsUndoable()
{
    QFETCH(bool, online);
    QVERIFY(writeAll(layoutPath(), kTwoFixtures));
    const auto model = layoutModel();
    PlacementHistory history(model.get());
    if (online) {
        m_library.publish(fixtureEvent(Action::Added));
        m_library.publish(placedReport(kId, QPoint(845, 452)));
    }
    // Kept to compare identity later: undoing has to bring back this object, not an equal new one,
    // since others may hold a pointer to it.
    QObject *forgotten = model->get(0);

    model->forgetFixtures({ model->index(0, 0) });
    // An online fixture leaves the layout but keeps its row; an absent one loses both.
    QCOMPARE(model->rowCount(), online ? 2 : 1);
    QVERIFY(!model->layoutStore()->contains(kId));
    QCOMPARE(history.position(), 1);
    QCOMPARE(history.undoText(), u"Forget Fixture"_s);

    // Leaves out the Removed command of the forgetting itself, so the undo is seen to send exactly
    // one placement.
    CommandRecorder commands;
    history.undo();
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(model->layoutStore()->contains(kId));
    QCOMPARE(model->layoutStore()->entry(kId)->placement.position, QPoint(845, 452));
    // The online fixture never left row 0. The absent one comes back at the end, after fixture 8.
    const int row = online ? 0 : 1;
    QCOMPARE(model->get(row), forgotten);
    QCOMPARE(qobject_cast<Device *>(forgotten)->appSettings().position, QPoint(845, 452));
    QCOMPARE(commandedPositions(commands), QList<QPoint>({ QPoint(845, 452) }));

    history.redo();
    QVERIFY(!model->layoutStore()->contains(kId));
    QCOMPARE(model->rowCount(), online ? 2 : 1);
    // Redoing sends the removal again, as the undo had given the placement back to the library.
    QCOMPARE(commands.fixture.last().header.action, Action::Removed);
}

// Forgotten fixtures leave the layout and the library's table; an absent one leaves the list,
// an online one stays.
void tst_DeviceModel::forgetFixtures()
{
    QVERIFY(writeAll(layoutPath(), kTwoFixtures));
    const auto model = layoutModel();
    m_library.publish(fixtureEvent(Action::Added));
    CommandRecorder commands;

    // The second index is in column 3: any cell stands for its whole row. Fixture 7 is online here
    // and fixture 8 is absent.
    model->forgetFixtures({ model->index(0, 0), model->index(1, 3) });
    QCOMPARE(commands.fixture.size(), 2);
    QCOMPARE(commands.fixture.at(0).header.action, Action::Removed);
    QCOMPARE(commands.fixture.at(1).header.action, Action::Removed);
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(qobject_cast<Device *>(model->get(0))->deviceId(), quint64(kId));
    // The online fixture's row remains, but its placement is gone from the layout as well.
    QVERIFY(model->layoutStore()->entries().isEmpty());
}

// Fixtures at (0, 0) without a saved placement go to the cells of an even grid over the
// frame, each sent its place and kept; fixtures with a saved placement and those that place
// themselves stay where they are.
void tst_DeviceModel::arrangeUnplacedFixtures()
{
    const auto model = layoutModel();
    // Fixtures 1 to 5 get rows 0 to 4, online and at (0, 0).
    for (qint64 id : { 1, 2, 3, 4, 5 }) {
        m_library.publish(fixtureEvent(Action::Added, id));
        m_library.publish(placedReport(id));
    }
    // Replaces the report of fixture 5: it is at (0, 0) too, but places itself and must not be
    // moved.
    Message<Event::Fixture> ownPlacement = updateEvent();
    ownPlacement.payload.fixtureId = 5;
    ownPlacement.payload.reportedSettings = {};
    m_library.publish(ownPlacement);
    // Writing (0, 0) by hand saves it as a placement. Fixture 1 is therefore placed, although its
    // position looks like that of an unplaced one.
    QVERIFY(model->setData(model->index(0, 0), QPoint(0, 0), DeviceModel::CoordinatesRole));
    CommandRecorder commands;

    // Fixtures 2, 3 and 4 are left. In a cell 640 wide the outline starts at (640 - 108) / 2 = 266
    // and, with a height of 1080, at (1080 - 28) / 2 = 526; the next cells add 640 each.
    QCOMPARE(model->arrangeUnplacedFixtures(QSize(1920, 1080)), 3);
    const QList<QPoint> positions = commandedPositions(commands);
    QCOMPARE(commands.fixture.size(), 3);
    // Three cells of 640 x 1080; the 108 x 28 outlines centred in them.
    QCOMPARE(positions, QList<QPoint>({ QPoint(266, 526), QPoint(906, 526), QPoint(1546, 526) }));
    // Row 1 holds fixture 2 and so on. Being arranged puts a fixture into the layout, so a second
    // call would not move it again.
    for (int row = 1; row <= 3; ++row)
        QVERIFY(model->layoutStore()->contains(quint64(row + 1)));
    QCOMPARE(qobject_cast<Device *>(model->get(0))->appSettings().position, QPoint());
    QVERIFY(!model->layoutStore()->contains(5));

    // Without a frame there is no grid, so nothing is moved.
    QCOMPARE(model->arrangeUnplacedFixtures(QSize()), 0);
}

// The window is told once why the layout is empty; the file is kept aside.
void tst_DeviceModel::unreadableLayoutIsNoticedOnce()
{
    // The first 40 bytes end in the middle of the JSON text, so no entry can be read from it.
    QVERIFY(writeAll(layoutPath(), kTwoFixtures.first(40)));
    // Has to come before the model is built, which is when the warning is logged. The test also
    // fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Layout file .* could not be read"_s));
    const auto model = layoutModel();
    QCOMPARE(model->rowCount(), 0);
    QVERIFY2(model->layoutNotice().contains(layoutPath() + u".unreadable-"_s),
             qPrintable(model->layoutNotice()));
    QSignalSpy changed(model.get(), &DeviceModel::layoutNoticeChanged);
    model->dismissLayoutNotice();
    // The notice is empty after the first call, so the second changes nothing and sends no signal.
    model->dismissLayoutNotice();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model->layoutNotice(), QString());
}

// Of a layout with one entry that cannot be read, the fixture whose entry can be read is a row
// at its placement and is sent it, and the window is offered the backup and the moved-aside
// file until the notice goes.
void tst_DeviceModel::unreadableLayoutKeepsWhatCanBeRead()
{
    // A sound copy next to the broken file. The model offers it but does not load it by itself:
    // only one row appears below, not two.
    QVERIFY(writeAll(layoutPath() + u".bak"_s, kTwoFixtures));
    // The second entry has a text for x. It alone is dropped, and the first is used although the
    // file as a whole counts as unreadable.
    QVERIFY(writeAll(layoutPath(), R"({"version": 1, "fixtures": [
        {"id": "0x0000000000000007", "name": "Bar 7", "x": 845, "y": 452},
        {"id": "0x0000000000000008", "x": "left", "y": 20}]})"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Layout file .* could not be read"_s));
    // Created first, to catch the placement sent during construction.
    CommandRecorder commands;
    const auto model = layoutModel();
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(qobject_cast<Device *>(model->get(0))->appSettings().position, QPoint(845, 452));
    QCOMPARE(commandedPositions(commands), QList<QPoint>({ QPoint(845, 452) }));
    QCOMPARE(model->layoutBackup(), QUrl::fromLocalFile(layoutPath() + u".bak"_s));
    QVERIFY2(model->layoutMovedAside().toLocalFile().startsWith(layoutPath() + u".unreadable-"_s),
             qPrintable(model->layoutMovedAside().toString()));
    model->dismissLayoutNotice();
    // Both offers belong to the notice and go with it.
    QCOMPARE(model->layoutBackup(), QUrl());
    QCOMPARE(model->layoutMovedAside(), QUrl());
    // cleanup() removes only the layout itself, and a backup left behind would be offered to a
    // later test.
    QFile::remove(layoutPath() + u".bak"_s);
}

// A burst of reports reaches the views as at most one signal per row and notification interval:
// the first change at once, the rest with the state at the end of the burst. Rows next to each
// other that changed alike go in one signal.
void tst_DeviceModel::reportsAreCoalescedPerRow()
{
    // Fixtures 1, 2 and 3 become rows 0, 1 and 2. The burst below moves the first two; the third
    // shows that an untouched row is not signalled.
    for (qint64 id : { 1, 2, 3 }) {
        m_library.publish(fixtureEvent(Action::Added, id));
        m_library.publish(placedReport(id));
    }
    QSignalSpy settled(m_model.get(), &QAbstractItemModel::dataChanged);
    // Lets the signals from the setup go out, followed by a quiet interval. Otherwise the first
    // report of the burst could be held back and would not be signalled at once.
    QTRY_VERIFY(!settled.isEmpty()); // the reports after the first one
    QTest::qWait(DeviceModel::kNotifyIntervalMs); // a quiet interval

    QHash<int, int> signalsPerRow;
    QList<QList<int>> roles;
    QList<std::pair<int, int>> spans;
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &changed) {
                QCOMPARE(from.column(), 0);
                QCOMPARE(to.column(), DeviceModel::kColumnCount - 1);
                // A signal can cover several rows, so it counts once for each row in its range.
                for (int row = from.row(); row <= to.row(); ++row)
                    ++signalsPerRow[row];
                roles.append(changed);
                spans.append({ from.row(), to.row() });
            });

    QElapsedTimer burst;
    burst.start();
    // Makes 100 reports, 50 for each of two rows, without returning to the event loop.
    for (int i = 1; i <= 50; ++i) {
        for (qint64 id : { 1, 2 })
            m_library.publish(placedReport(id, QPoint(i, 0)));
    }
    // One interval more than the burst took, however long that was.
    const int allowed = 2 + int(burst.elapsed() / DeviceModel::kNotifyIntervalMs);
    // Row 1 is not signalled during the burst, so its first signal shows that the held changes
    // went out. Two more intervals then catch any that come late.
    QTRY_VERIFY(signalsPerRow.value(1) >= 1);
    QTest::qWait(2 * DeviceModel::kNotifyIntervalMs);
    QVERIFY2(signalsPerRow.value(0) <= allowed, qPrintable(QString::number(signalsPerRow[0])));
    QVERIFY2(signalsPerRow.value(1) <= allowed, qPrintable(QString::number(signalsPerRow[1])));
    // Row 2 had no report, so a merged signal must not reach over it.
    QCOMPARE(signalsPerRow.value(2), 0);
    // The first report of the burst at once (row 0 alone), the rest in one signal for both.
    QCOMPARE(spans.first(), std::pair(0, 0));
    // The held changes of rows 0 and 1 are alike and adjacent, so they share the last signal.
    QCOMPARE(spans.last(), std::pair(0, 1));

    // Merging signals loses no state: both rows stand at the last reported position, x = 50.
    QCOMPARE(m_model->index(0, 0).data(DeviceModel::CoordinatesRole).toPoint(), QPoint(50, 0));
    QCOMPARE(m_model->index(1, 0).data(DeviceModel::CoordinatesRole).toPoint(), QPoint(50, 0));
    // Moved and seen again; nothing else changed.
    QVERIFY(roles.last().contains(DeviceModel::CoordinatesRole));
    QVERIFY(roles.last().contains(DeviceModel::LastSeenRole));
    // Every report repeats name and address, but their values are the same as before, so the
    // signal must not name them.
    QVERIFY(!roles.last().contains(DeviceModel::NameRole));
    QVERIFY(!roles.last().contains(DeviceModel::IpRole));
}

void tst_DeviceModel::changeSignalsNameTheRoles_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<QList<int>>("absent");

    // The statistics roles are signalled together, even when a message sets just one of the
    // values.
    const QList<int> statistics { DeviceModel::RoundTripMeanMsRole,
                                  DeviceModel::RoundTripDeviationMsRole,
                                  DeviceModel::RoundTripSamplesRole,
                                  DeviceModel::StatusRequestsSentRole,
                                  DeviceModel::StatusRequestsUnansweredRole,
                                  DeviceModel::DatagramsWrittenPerSecondRole,
                                  DeviceModel::DatagramsFailedPerSecondRole };
    // The number picks the change made in the test: 0 turns the fixture, 1 takes it offline, and 2
    // publishes statistics.
    QTest::newRow("turned") << 0
                            << QList<int> { DeviceModel::RotationRole,
                                            DeviceModel::ReportedSettingsRole, Qt::DisplayRole }
                            << QList<int> { DeviceModel::NameRole, DeviceModel::OnlineStatusRole,
                                            DeviceModel::RoundTripMeanMsRole };
    QTest::newRow("went offline") << 1 << QList<int> { DeviceModel::OnlineStatusRole }
                                  << QList<int> { DeviceModel::NameRole,
                                                  DeviceModel::CoordinatesRole };
    // The display role must be missing here: statistics are read through roles of their own, and
    // views need not redraw the cell texts.
    QTest::newRow("measured") << 2 << statistics
                              << QList<int> { Qt::DisplayRole, DeviceModel::NameRole,
                                              DeviceModel::OnlineStatusRole };
}

// A change is signalled with the roles whose data it changed, not as a change of everything.
void tst_DeviceModel::changeSignalsNameTheRoles()
{
    QFETCH(int, change);
    QFETCH(QList<int>, present);
    QFETCH(QList<int>, absent);

    m_library.publish(fixtureEvent(Action::Added));
    // Signalled before the spy exists. The change made next falls into the same interval and is
    // held, so the spy sees it as one signal of its own.
    m_library.publish(updateEvent());
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    switch (change) {
    case 0: {
        // Starts from the report already applied and changes the rotation from 90 to 45, so no
        // other difference can bring in a role.
        Message<Event::Fixture> report = updateEvent();
        report.payload.reportedSettings.rotation = 45.0f;
        m_library.publish(report);
        break;
    }
    case 1:
        m_library.publish(fixtureEvent(Action::Removed));
        break;
    default: {
        Message<Event::FixtureStatistics> statistics;
        statistics.payload.fixtureId = kId;
        statistics.payload.roundTripSamples = 1;
        m_library.publish(statistics);
        break;
    }
    }
    // Waits for the held signal; its third argument is the list of roles.
    QTRY_COMPARE(changed.size(), 1);
    const QList<int> roles = changed.first().at(2).value<QList<int>>();
    for (int role : std::as_const(present))
        QVERIFY2(roles.contains(role), qPrintable(QString::number(role)));
    for (int role : std::as_const(absent))
        QVERIFY2(!roles.contains(role), qPrintable(QString::number(role)));
}

void tst_DeviceModel::statisticsRoles_data()
{
    QTest::addColumn<bool>("published");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QVariant>("mean");
    QTest::addColumn<QVariant>("deviation");
    QTest::addColumn<QVariant>("unanswered");
    QTest::addColumn<QVariant>("written");

    QTest::newRow("nothing measured yet") << false << 0 << QVariant() << QVariant() << QVariant()
                                          << QVariant();
    // With no samples there is no mean or deviation, although the message carries 1.5 and 0.25.
    // The counts and rates are measured all the same and have values.
    QTest::newRow("no answer in the window") << true << 0 << QVariant() << QVariant()
                                             << QVariant(qint64(2)) << QVariant(60.0);
    QTest::newRow("measured") << true << 4 << QVariant(1.5) << QVariant(0.25)
                              << QVariant(qint64(2)) << QVariant(60.0);
}

// Nothing the controller did not measure has a number: the roles are undefined instead.
void tst_DeviceModel::statisticsRoles()
{
    QFETCH(bool, published);
    QFETCH(int, samples);
    QFETCH(QVariant, mean);
    QFETCH(QVariant, deviation);
    QFETCH(QVariant, unanswered);
    QFETCH(QVariant, written);

    m_library.publish(fixtureEvent(Action::Added));
    if (published) {
        Message<Event::FixtureStatistics> statistics;
        statistics.payload.fixtureId = kId;
        statistics.payload.roundTripSamples = samples;
        statistics.payload.roundTripMeanMs = 1.5;
        statistics.payload.roundTripDeviationMs = 0.25;
        statistics.payload.statusRequestsSent = 10;
        statistics.payload.statusRequestsUnanswered = 2;
        statistics.payload.datagramsWrittenPerSecond = 60.0;
        m_library.publish(statistics);
        // Of a fixture the model does not know: nothing happens.
        statistics.payload.fixtureId = kId + 1;
        m_library.publish(statistics);
    }
    const QModelIndex row = m_model->index(0, 0);
    QCOMPARE(row.data(DeviceModel::RoundTripMeanMsRole), mean);
    QCOMPARE(row.data(DeviceModel::RoundTripDeviationMsRole), deviation);
    QCOMPARE(row.data(DeviceModel::StatusRequestsUnansweredRole), unanswered);
    QCOMPARE(row.data(DeviceModel::DatagramsWrittenPerSecondRole), written);
    // Once statistics have arrived, zero samples is a measured value; before that the role is
    // undefined.
    QCOMPARE(row.data(DeviceModel::RoundTripSamplesRole),
             published ? QVariant(samples) : QVariant());
    // The name under which a QML delegate reads the role, so changing it would break the views
    // that use it.
    QCOMPARE(m_model->roleNames().value(DeviceModel::RoundTripMeanMsRole), "roundtripmeanms");
}

// Offline rows of fixtures outside the layout go: the longest offline first beyond the most
// there may be, and every one after its time. Online rows stay.
void tst_DeviceModel::offlineRowsOutsideTheLayoutAreBounded()
{
    // At most two offline rows, for up to a minute. The long time makes sure that the first half
    // of the test sees the count limit alone.
    m_model->setOfflineRowLimits(60 * 1000, 2);
    for (qint64 id : { 1, 2, 3, 4, 5 })
        m_library.publish(fixtureEvent(Action::Added, id));
    for (qint64 id : { 1, 2, 3, 4 })
        m_library.publish(fixtureEvent(Action::Removed, id));
    // Four rows are offline, two too many. Fixtures 1 and 2 went first and are dropped, which
    // leaves 3, 4 and the online 5.
    QTRY_COMPARE(m_model->rowCount(), 3);
    const auto ids = [this] {
        QStringList ids;
        for (int row = 0; row < m_model->rowCount(); ++row)
            ids.append(m_model->index(row, 0).data(DeviceModel::IdRole).toString());
        return ids;
    };
    QCOMPARE(ids(), idTexts({ 3, 4, 5 }));

    // Back online in time: kept, and no longer counted.
    m_library.publish(fixtureEvent(Action::Added, 3));
    m_library.publish(fixtureEvent(Action::Added, 6));
    // With 3 back online, 4 and 6 are the offline rows, which is just within the limit of two.
    m_library.publish(fixtureEvent(Action::Removed, 6));
    // Gives a removal that may be due the chance to run, so the unchanged list below means
    // something.
    QCoreApplication::processEvents();
    QCOMPARE(ids(), idTexts({ 3, 4, 5, 6 }));

    // Now the time limit acts: 4 and 6 go once they have been offline for 50 ms, though two rows
    // would be allowed. 3 and 5 are online and stay.
    m_model->setOfflineRowLimits(50, 2);
    QTRY_COMPARE(ids(), idTexts({ 3, 5 }));
}

// The layout's fixtures keep their rows offline, and so does a fixture given a placement
// while it was known: that puts it into the layout.
void tst_DeviceModel::layoutRowsStay()
{
    QVERIFY(writeAll(layoutPath(), kTwoFixtures));
    const auto model = layoutModel();
    // With both limits at zero, an offline row outside the layout goes as soon as the event loop
    // runs, so any row that stays does so because of the layout.
    model->setOfflineRowLimits(0, 0);
    m_library.publish(fixtureEvent(Action::Added, 9));
    m_library.publish(fixtureEvent(Action::Added, 10));
    QCOMPARE(model->rowCount(), 4);
    // Row 3 is fixture 10, after 7, 8 and 9. The placement puts it into the layout; 9 gets none.
    QVERIFY(model->setData(model->index(3, 0), QPoint(5, 6), DeviceModel::CoordinatesRole));
    m_library.publish(fixtureEvent(Action::Removed, 9));
    m_library.publish(fixtureEvent(Action::Removed, 10));
    // Both went offline, but only fixture 9 loses its row.
    QTRY_COMPARE(model->rowCount(), 3);

    // A fixture that was in the file from the start may come and go as well without losing its
    // row.
    m_library.publish(fixtureEvent(Action::Added, 7));
    m_library.publish(fixtureEvent(Action::Removed, 7));
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), 3);
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row, 0).data(DeviceModel::IdRole).toString());
    QCOMPARE(ids, idTexts({ 7, 8, 10 }));
}

// No GUI application is needed: the model works with a core application, whose event loop runs the
// held signals and the row limits.
QTEST_GUILESS_MAIN(tst_DeviceModel)
#include "tst_devicemodel.moc"
