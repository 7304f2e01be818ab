/*
 * Drives a ModelStack over a DeviceModel as the application would: fixtures arrive as bus
 * messages, selections are made on the stack's selection model or through selectRows(), and the
 * outcome is read from signals and recorded commands. Where a test needs highlight commands, it
 * connects the stack's selectionChanged to the model itself and starts the recorder after the
 * fixtures are announced. Rows given to the stack are rows of its proxy, which may be sorted or
 * filtered differently from the model.
 */
#include <algorithm>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

#include "app/models/devicemodel.h"
#include "app/models/modelstack.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Brings a fixture in with two messages: Added carries the id alone, then Apply, made from a copy
// and so with the same id, carries the name and resolution.
void announce(EventSource &library, qint64 id, const QString &name)
{
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = id;
    library.publish(added);
    Message<Event::Fixture> report = added;
    report.header.action = Action::Apply;
    report.payload.name = name;
    report.payload.resolution = QSize(54, 36);
    library.publish(report);
}

// Reduces the recorded commands to pairs of id and highlight flag in the order they were sent, so
// that a comparison also checks the order.
QList<std::pair<qint64, bool>> highlights(const CommandRecorder &commands)
{
    QList<std::pair<qint64, bool>> sent;
    for (const auto &command : commands.fixture)
        sent.append({ command.payload.fixtureId, command.payload.highlighted });
    return sent;
}

} // namespace

class tst_ModelStack : public QObject
{
    Q_OBJECT

private slots:
    void selectionHighlightsFixtures();
    void currentRowFollowsTheSelectionModel();
    void filtersFixturesByName();
    void selectRowsChangesTheSelectionOnce();
};

void tst_ModelStack::selectionHighlightsFixtures()
{
    auto *devices = new DeviceModel; // owned by the stack
    ModelStack stack(devices, false);
    QAbstractItemModelTester tester(stack.proxyModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(devices->parent(), &stack);
    connect(&stack, &ModelStack::selectionChanged, devices, &DeviceModel::onSelectionChanged);

    EventSource library;
    announce(library, 1, u"Fixture 10"_s);
    announce(library, 2, u"Fixture 2"_s);
    announce(library, 3, u"Fixture 1"_s);
    // Digits are compared as numbers here: Fixture 1, 2, 10, where a plain text order would give
    // 1, 10, 2. Proxy rows 0 and 1 are therefore ids 3 and 2, while in the model id 2 stands
    // before id 3.
    stack.proxyModel()->sort(0, Qt::AscendingOrder); // 3, 2, 1

    CommandRecorder commands;
    QItemSelectionModel *selection = stack.selectionModel();
    // Spans the full width of both rows, yet one command per fixture is expected, not one per
    // cell.
    const QItemSelection firstTwo(stack.proxyModel()->index(0, 0),
                                  stack.proxyModel()->index(1, DeviceModel::kColumnCount - 1));
    selection->select(firstTwo, QItemSelectionModel::Select);
    // One command per fixture, in the table's own row order.
    QCOMPARE(highlights(commands), (QList<std::pair<qint64, bool>> { { 2, true }, { 3, true } }));

    commands.fixture.clear();
    selection->clearSelection();
    QCOMPARE(highlights(commands),
             (QList<std::pair<qint64, bool>> { { 2, false }, { 3, false } }));
}

void tst_ModelStack::currentRowFollowsTheSelectionModel()
{
    ModelStack stack(new DeviceModel, false); // the stack owns the model
    QCOMPARE(stack.currentRow(), -1);
    QSignalSpy currentRow(&stack, &ModelStack::currentRowChanged);
    EventSource library;
    announce(library, 1, u"A"_s);
    announce(library, 2, u"B"_s);

    // NoUpdate moves the current index without selecting anything, which shows that currentRow()
    // follows the current index and not the selection.
    stack.selectionModel()->setCurrentIndex(stack.proxyModel()->index(1, 0),
                                            QItemSelectionModel::NoUpdate);
    QCOMPARE(stack.currentRow(), 1);
    QCOMPARE(currentRow.size(), 1);
    QCOMPARE(currentRow.first().first().toInt(), 1);
    stack.selectionModel()->clearCurrentIndex();
    QCOMPARE(stack.currentRow(), -1);
    QCOMPARE(currentRow.last().first().toInt(), -1);
}

void tst_ModelStack::filtersFixturesByName()
{
    ModelStack stack(new DeviceModel, false); // the stack owns the model
    EventSource library;
    announce(library, 1, u"Fixture A"_s);
    announce(library, 2, u"Lamp"_s);
    announce(library, 3, u"my fixture"_s);
    // "Fix" is found anywhere in the name and in either case: "Fixture A" and "my fixture" stay,
    // "Lamp" goes, so the third fixture moves up to proxy row 1.
    stack.proxyModel()->setSearchString(u"Fix"_s);
    QCOMPARE(stack.proxyModel()->rowCount(), 2);
    QCOMPARE(stack.proxyModel()->index(1, 0).data().toString(), u"my fixture"_s);
}

// A rubber band over many fixtures is one change of the selection: one notification, and a
// command only for each fixture whose highlight changed.
void tst_ModelStack::selectRowsChangesTheSelectionOnce()
{
    auto *devices = new DeviceModel; // owned by the stack
    ModelStack stack(devices, false);
    connect(&stack, &ModelStack::selectionChanged, devices, &DeviceModel::onSelectionChanged);
    EventSource library;
    for (int id = 1; id <= 6; ++id)
        announce(library, id, u"Fixture %1"_s.arg(id));
    QSignalSpy changed(stack.selectionModel(), &QItemSelectionModel::selectionChanged);
    QSignalSpy current(&stack, &ModelStack::currentRowChanged);
    CommandRecorder commands;

    // The repeated 4 and the rows 99 and -1, which lie outside 0 to 5, are dropped. What is left
    // is rows 0, 1, 2 and 4, hence four commands; the second argument becomes the current row.
    stack.selectRows({ 4, 0, 1, 2, 4, 99, -1 }, 2);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(stack.currentRow(), 2);
    QCOMPARE(current.size(), 1);
    // The selection model promises no order, so the rows are sorted. Duplicates are kept on
    // purpose: a row selected in two cells would appear twice and fail the comparison.
    const auto selected = [&stack] {
        QList<int> rows;
        for (const QModelIndex &index : stack.selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    QCOMPARE(selected(), QList<int>({ 0, 1, 2, 4 }));
    QCOMPARE(commands.fixture.size(), 4);

    commands.fixture.clear();
    // A current row of -1 leaves the current one alone, so it is still 2 afterwards. Ids are row +
    // 1 here, which makes rows 0, 3 and 4 the ids 1, 4 and 5.
    stack.selectRows({ 1, 2, 3 }, -1);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(selected(), QList<int>({ 1, 2, 3 }));
    QCOMPARE(stack.currentRow(), 2);
    // Rows 0 and 4 lose their highlight, row 3 gains it; 1 and 2 are left alone.
    QCOMPARE(highlights(commands),
             (QList<std::pair<qint64, bool>> { { 1, false }, { 4, true }, { 5, false } }));

    // Asking for the rows already selected is no change, so the count of notifications stays at 2.
    stack.selectRows({ 1, 2, 3 }, -1);
    QCOMPARE(changed.size(), 2);
}

QTEST_GUILESS_MAIN(tst_ModelStack)
#include "tst_modelstack.moc"
