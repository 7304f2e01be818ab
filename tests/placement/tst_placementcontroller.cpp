/*
 * Runs the placement controller on a device model, model stack and history, and checks what it
 * writes into the application's placements and how many undo steps it leaves. Fixtures arrive as
 * published messages, which the device model turns into rows; the tests select rows through the
 * stack's proxy, call the controller and read the placements back from the devices. The models,
 * the history and the controller are built anew for each test and data row, so no test sees
 * another's steps. An application placement reads (0, 0) until something writes it, which is how
 * the checks tell an untouched fixture from a moved one.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/filterproxymodel.h"
#include "app/models/modelstack.h"
#include "app/placement/placementcontroller.h"
#include "app/placement/placementhistory.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// A fixture of 54 x 36 pixels (drawn 62 x 44) that takes the application's placement, at its
// reported position.
void addFixture(EventSource &library, qint64 id, QPoint reported)
{
    // Two messages in this order: the first makes the id known, the second fills in the name, size
    // and settings for that id.
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = id;
    library.publish(added);
    Message<Event::Fixture> report;
    report.header.action = Action::Apply;
    report.payload.fixtureId = id;
    report.payload.name = u"Fixture %1"_s.arg(id);
    report.payload.resolution = QSize(54, 36);
    report.payload.useAppSettings = true;
    // Only the reported settings carry the position. The application's own placement stays at (0,
    // 0), and the controller starts from the reported position when it first moves the fixture.
    report.payload.reportedSettings = FixtureSettings { reported, 0.0f, 1.0f };
    library.publish(report);
}

} // namespace

// Holds the whole chain as members. The history is given a plain pointer to the device model, and
// the controller plain pointers to the stack and the history, so the order of building and tearing
// down matters.
class tst_PlacementController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void groupDragMovesByTheDraggedFixturesSnap_data();
    void groupDragMovesByTheDraggedFixturesSnap();
    void dragShowsAnOffsetUntilThePlacementsFollow();
    void alignsOnTheCurrentFixture();
    void parseEntry_data();
    void parseEntry();
    void numericEntryForTheSelection_data();
    void numericEntryForTheSelection();
    void heldArrowKeyIsOneStep();

private:
    // Rows here are those of the device model itself, while select() counts rows of the proxy; the
    // tests rely on both being in the same order.
    Device *device(int row) const { return qobject_cast<Device *>(m_devices->get(row)); }
    // What the application holds, not what the fixture reported: fixture 3, reported at (300,
    // 100), gives (0, 0) until the controller places it.
    QPoint position(int row) const { return device(row)->appSettings().position; }
    // A negative current leaves the current index as it is.
    void select(std::initializer_list<int> rows, int current = -1);

    // QTemporaryDir removes its directory when destroyed; as a member it keeps the path given to
    // isolateSettings() in being until the last test is done.
    QTemporaryDir m_settings;
    EventSource m_library;
    DeviceModel *m_devices = nullptr; // owned by the stack
    std::unique_ptr<ModelStack> m_stack;
    std::unique_ptr<PlacementHistory> m_history;
    // Members are destroyed in reverse order of declaration, so the controller goes before the
    // history and the stack it points to.
    std::unique_ptr<PlacementController> m_controller;
};

void tst_PlacementController::initTestCase()
{
    QVERIFY(m_settings.isValid());
    isolateSettings(m_settings.path());
}

// Fixtures 1 at (100, 100), 2 at (100, 200) and 3 at (300, 100), in rows 0 to 2, on a
// 640 x 360 frame.
void tst_PlacementController::init()
{
    // A plain new, because the stack takes the model over; the history only points to it and has
    // to be gone before the stack is.
    m_devices = new DeviceModel;
    m_stack = std::make_unique<ModelStack>(m_devices, false);
    m_history = std::make_unique<PlacementHistory>(m_devices);
    m_controller = std::make_unique<PlacementController>(m_stack.get(), m_history.get());
    m_controller->setFrameSize(QSize(640, 360));
    // Published only now, since the device model has to exist to make rows of the messages.
    addFixture(m_library, 1, QPoint(100, 100));
    addFixture(m_library, 2, QPoint(100, 200));
    addFixture(m_library, 3, QPoint(300, 100));
    // No event loop runs between the last publish and this check, so the rows have to be there as
    // soon as publish() returns.
    QCOMPARE(m_devices->rowCount(), 3);
}

// Qt Test calls this after each test function and data row, failed ones included. The order is the
// reverse of init(): the users go first, the stack with the device model last.
void tst_PlacementController::cleanup()
{
    m_controller.reset();
    m_history.reset();
    m_stack.reset();
}

void tst_PlacementController::select(std::initializer_list<int> rows, int current)
{
    QItemSelectionModel *selection = m_stack->selectionModel();
    // Select adds to the selection, so the rows of the list pile up and do not replace one
    // another.
    for (int row : rows)
        selection->select(m_stack->proxyModel()->index(row, 0), QItemSelectionModel::Select);
    // NoUpdate moves the current index without touching the selection, which lets a test have a
    // current fixture outside the selection.
    if (current >= 0)
        selection->setCurrentIndex(m_stack->proxyModel()->index(current, 0),
                                   QItemSelectionModel::NoUpdate);
}

void tst_PlacementController::groupDragMovesByTheDraggedFixturesSnap_data()
{
    QTest::addColumn<bool>("snap");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QPointF>("translation");
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<QPoint>("second");
    // The plain sum: (100, 100) and (100, 200) each plus (130, 3).
    QTest::newRow("snapping off") << false << 0 << QPointF(130, 3) << QPoint(230, 103)
                                  << QPoint(230, 203);
    // The dragged one's right edge comes 8 pixels short of fixture 3's left edge, its top 3
    // below fixture 3's top: the whole group shifts by (8, -3).
    QTest::newRow("onto another fixture's edges") << true << 0 << QPointF(130, 3)
                                                  << QPoint(238, 100) << QPoint(238, 200);
    // The dragged fixture would land at (152, 103) and goes to (150, 100). The other takes the
    // same correction of (-2, -3) and is not snapped by itself.
    QTest::newRow("onto a grid of 50") << true << 50 << QPointF(52, 3) << QPoint(150, 100)
                                       << QPoint(150, 200);
    // Snapped to the frame's left edge, and no further than the frame allows.
    QTest::newRow("onto the frame's edge") << true << 0 << QPointF(-90, 0) << QPoint(0, 100)
                                           << QPoint(0, 200);
    // The group spans 100 to 244 down, 244 being 200 plus the drawn height of 44. It can go down
    // by 360 - 244 = 116 and left by 100, so the asked (-400, 400) becomes (-100, 116).
    QTest::newRow("kept in the frame") << true << 0 << QPointF(-400, 400) << QPoint(0, 216)
                                       << QPoint(0, 316);
}

void tst_PlacementController::groupDragMovesByTheDraggedFixturesSnap()
{
    QFETCH(bool, snap);
    QFETCH(int, grid);
    QFETCH(QPointF, translation);
    QFETCH(QPoint, first);
    QFETCH(QPoint, second);
    m_devices->setSnapEnabled(snap);
    m_controller->setSnapGrid(grid);
    select({ 0, 1 });

    // Both rows are selected, but row 0 is the one under the pointer, and its edges decide the
    // snap for the group.
    m_controller->beginDrag(0);
    // A first move on the way there, as a pointer makes them.
    m_controller->moveDrag(translation / 2, 25);
    // The translation counts from the start of the drag, not from the last move; were the two
    // moves added up, the fixtures would end half as far again.
    m_controller->moveDrag(translation, 25);
    m_controller->endDrag();
    QCOMPARE(position(0), first);
    QCOMPARE(position(1), second);
    // Not selected, so never written, although the dragged group snaps to its edges.
    QCOMPARE(position(2), QPoint(0, 0));

    QCOMPARE(m_history->position(), 1);
    // Undoing restores what the application held before the drag, which is (0, 0) and not the
    // reported position.
    m_history->undo();
    QCOMPARE(position(0), QPoint(0, 0));
    QCOMPARE(position(1), QPoint(0, 0));
    m_controller->setSnapGrid(0);
}

// A pointer move shows the group moved by an offset at once; the placements follow a moment
// later and at the end, relative to what they already hold, as one step.
void tst_PlacementController::dragShowsAnOffsetUntilThePlacementsFollow()
{
    m_devices->setSnapEnabled(false);
    select({ 0, 1 });
    m_controller->beginDrag(0);
    m_controller->moveDrag(QPointF(30.4, 10), 25);
    // The offset is in whole pixels: 30.4 becomes 30.
    QCOMPARE(m_controller->dragOffset(), QPointF(30, 10));
    QCOMPARE(position(0), QPoint(0, 0));

    // QTRY_COMPARE runs the event loop while it waits, which gives the delayed write its chance;
    // the check above ran before any event was handled.
    QTRY_COMPARE(position(0), QPoint(130, 110));
    QCOMPARE(position(1), QPoint(130, 210));
    // The devices now hold the move themselves; an offset left standing would show it twice.
    QCOMPARE(m_controller->dragOffset(), QPointF(0, 0));

    m_controller->moveDrag(QPointF(50, 10), 25);
    // Of the 50 pixels since the start of the drag, 30 are already in the placements, so 20 remain
    // across, and 10 - 10 = 0 down.
    QCOMPARE(m_controller->dragOffset(), QPointF(20, 0));
    m_controller->endDrag();
    QCOMPARE(m_controller->dragOffset(), QPointF(0, 0));
    // Read without running the event loop: endDrag() writes the remaining offset itself and does
    // not leave it to a later event.
    QCOMPARE(position(0), QPoint(150, 110));
    QCOMPARE(position(1), QPoint(150, 210));
    QCOMPARE(position(2), QPoint(0, 0));
    // The placements were written twice, during the drag and at its end, yet they make a single
    // step.
    QCOMPARE(m_history->position(), 1);
}

// The current fixture, when selected, is the key the others line up on; otherwise the group's
// box is.
void tst_PlacementController::alignsOnTheCurrentFixture()
{
    select({ 0, 1, 2 }, 2);
    m_controller->align(u"left"_s);
    // All three line up on the left edge of row 2, the current one, at 300; the group's own box
    // would have put them at 100.
    QCOMPARE(position(0), QPoint(300, 100));
    QCOMPARE(position(1), QPoint(300, 200));
    QCOMPARE(position(2), QPoint(300, 100)); // the key stays
    QCOMPARE(m_history->position(), 1);

    // Only the current index is cleared. The three rows stay selected, and with no key the group's
    // box takes over: its bottom is 200 + 44 = 244, which puts each top at 200.
    m_stack->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    m_controller->align(u"bottom"_s);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(position(row), QPoint(300, 200));
}

void tst_PlacementController::parseEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qreal>("value");
    QTest::addColumn<bool>("relative");
    QTest::newRow("a number") << u"345"_s << true << 345.0 << false;
    // A leading minus alone belongs to the number, so this is an absolute value; a relative
    // decrease needs "-=" or "+-".
    QTest::newRow("a negative one") << u"-359.99"_s << true << -359.99 << false;
    QTest::newRow("a comma") << u"1,25"_s << true << 1.25 << false;
    QTest::newRow("plus") << u"+10"_s << true << 10.0 << true;
    QTest::newRow("plus minus") << u"+-10"_s << true << -10.0 << true;
    QTest::newRow("plus equals") << u" += 2.5 "_s << true << 2.5 << true;
    QTest::newRow("minus equals") << u"-=5"_s << true << -5.0 << true;
    QTest::newRow("empty") << QString() << false << 0.0 << false;
    QTest::newRow("only the sign") << u"+"_s << false << 0.0 << false;
    QTest::newRow("text") << u"left"_s << false << 0.0 << false;
    // QString's own conversion to double accepts "inf", so the parser has to turn down values that
    // are not finite.
    QTest::newRow("not finite") << u"inf"_s << false << 0.0 << false;
}

void tst_PlacementController::parseEntry()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qreal, value);
    QFETCH(bool, relative);
    const auto entry = PlacementController::parseEntry(text);
    QCOMPARE(entry.has_value(), valid);
    // A refused text has no value or sign to compare, and reading the empty optional would be
    // undefined.
    if (!entry)
        return;
    QCOMPARE(entry->value, value);
    QCOMPARE(entry->relative, relative);
}

void tst_PlacementController::numericEntryForTheSelection_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("currentSelected");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::addColumn<float>("rotation");
    // Each fixture moves from its own reported position, 100 + 10 across, and the untouched
    // coordinate is written along with it. Row 2 is not selected and keeps (0, 0).
    QTest::newRow("x by +10") << u"x"_s << u"+10"_s << true
                              << QList<QPoint>({ { 110, 100 }, { 110, 200 }, { 0, 0 } }) << 0.0f;
    QTest::newRow("y by -=5") << u"y"_s << u"-=5"_s << true
                              << QList<QPoint>({ { 100, 95 }, { 100, 195 }, { 0, 0 } }) << 0.0f;
    QTest::newRow("x set") << u"x"_s << u"50"_s << true
                           << QList<QPoint>({ { 50, 100 }, { 50, 200 }, { 0, 0 } }) << 0.0f;
    // The angle is kept as typed and not brought into a half turn either way; the positions are
    // still written, from the reported ones.
    QTest::newRow("rotation set") << u"rotation"_s << u"-359.99"_s << true
                                  << QList<QPoint>({ { 100, 100 }, { 100, 200 }, { 0, 0 } })
                                  << -359.99f;
    // With the current fixture outside the selection the entry goes to that fixture alone, 300 +
    // 10, and the selected ones are left as they were.
    QTest::newRow("current outside the selection")
            << u"x"_s << u"+10"_s << false
            << QList<QPoint>({ { 0, 0 }, { 0, 0 }, { 310, 100 } }) << 0.0f;
}

// One step for all the fixtures it changes; the others keep what they had.
void tst_PlacementController::numericEntryForTheSelection()
{
    QFETCH(QString, part);
    QFETCH(QString, text);
    QFETCH(bool, currentSelected);
    QFETCH(QList<QPoint>, positions);
    QFETCH(float, rotation);
    select({ 0, 1 }, currentSelected ? 1 : 2);
    QVERIFY(m_controller->applyEntry(part, text));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(position(row), positions.at(row));
    if (currentSelected)
        QCOMPARE(device(0)->appSettings().rotation, rotation);
    QCOMPARE(m_history->position(), 1);
    // A text that does not parse is answered with false and adds no step.
    QVERIFY(!m_controller->applyEntry(part, u"abc"_s));
    QCOMPARE(m_history->position(), 1);
}

// A press and its repeats are one step; the next press is another, and undoing the first
// leaves the second's start.
void tst_PlacementController::heldArrowKeyIsOneStep()
{
    select({ 0 }, 0);
    QVERIFY(m_controller->nudge(1, 0, false));
    // The third argument marks a repeat. One press and three repeats make 100 + 4 = 104.
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_controller->nudge(1, 0, true));
    QCOMPARE(position(0), QPoint(104, 100));
    QCOMPARE(m_history->position(), 1);
    QVERIFY(m_controller->nudge(0, 1, false));
    QVERIFY(m_controller->nudge(0, 1, true));
    QCOMPARE(m_history->position(), 2);
    m_history->undo();
    QCOMPARE(position(0), QPoint(104, 100));
    // Undone, the repeats of a new press do not reach into the step below.
    QVERIFY(m_controller->nudge(-1, 0, true));
    // A repeat normally joins the open step, but the undo has closed it, so this one starts a step
    // of its own.
    QCOMPARE(m_history->position(), 2);
    m_history->undo();
    QCOMPARE(position(0), QPoint(104, 100));
    // Repeats that end where the press began leave no step.
    QVERIFY(m_controller->nudge(1, 0, false));
    QVERIFY(m_controller->nudge(-1, 0, true));
    // The nudges go from 104 to 105 and back to 104; a step without any change would make an undo
    // that does nothing, so it is dropped.
    QCOMPARE(m_history->position(), 1);
    // At the frame's edge nothing moves: no step.
    select({ 0 }, 0);
    // Far past the edge from 104: either the nudge is refused or the fixture stops at 0, and both
    // pass.
    QVERIFY(!m_controller->nudge(-1000, 0, false) || position(0).x() == 0);
    QVERIFY(!m_controller->nudge(-1, 0, false));
}

QTEST_GUILESS_MAIN(tst_PlacementController)
#include "tst_placementcontroller.moc"
