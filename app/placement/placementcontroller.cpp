/*
 * Turns layout actions on the selected fixtures into placement requests to the DeviceModel, and
 * records them as history steps. Commands such as align() and nudge() take their rows from
 * movableRows(), let PlacementGeometry compute the positions, and write them between
 * beginChanges() and finishChanges(), which catch the states before and after. Drags and rotations
 * stretch that pair over a gesture: the begin call keeps the start outlines in m_movers and the
 * old states in m_gesture, moves are computed from those starts, and the end call records one
 * step. Rows are source rows, except those passed to shownPlacement() and beginDrag().
 */
#include "placementcontroller.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/filterproxymodel.h"
#include "app/models/modelstack.h"
#include "app/qmlsingleton.h"
#include "app/settings.h"
#include "placementhistory.h"

using namespace Qt::StringLiterals;
using PlacementGeometry::Outline;

namespace {

// How often a drag writes its step into the placements (ms): the list and the details follow
// at that rate, the outlines at once.
constexpr int kDragCommitMs = 100;

std::optional<PlacementGeometry::Edge> edgeNamed(const QString &name)
{
    using PlacementGeometry::Edge;
    static const QHash<QString, Edge> edges {
        { u"left"_s, Edge::Left },   { u"right"_s, Edge::Right },
        { u"top"_s, Edge::Top },     { u"bottom"_s, Edge::Bottom },
        { u"hcenter"_s, Edge::HorizontalCentre }, { u"vcenter"_s, Edge::VerticalCentre },
    };
    const auto found = edges.constFind(name);
    return found == edges.cend() ? std::nullopt : std::optional(*found);
}

// The typed value is the whole field; the separator may be a comma.
std::optional<qreal> number(QString text)
{
    // "1,5" reads as 1.5. A thousands separator does not pass: "1.000,5" turns into "1.000.5",
    // which is no number.
    text = text.trimmed().replace(u',', u'.');
    bool ok = false;
    const qreal value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<PlacementController::Entry> PlacementController::parseEntry(const QString &text)
{
    const QString trimmed = text.trimmed();
    // "+5", "+=5" and "-=5" are relative. A plain "-5" does not match and is the absolute value
    // -5, so that negative positions can be typed.
    static const QRegularExpression relative(u"^(\\+=?|-=)\\s*(.*)$"_s);
    const QRegularExpressionMatch match = relative.match(trimmed);
    if (!match.hasMatch()) {
        const std::optional<qreal> value = number(trimmed);
        return value ? std::optional(Entry { *value, false }) : std::nullopt;
    }
    const std::optional<qreal> amount = number(match.captured(2));
    if (!amount)
        return std::nullopt;
    // The amount may have a sign of its own: "-=-5" adds 5.
    return Entry { match.captured(1) == u"-="_s ? -*amount : *amount, true };
}

// A negative grid in the settings counts as 0, the same lower limit that setSnapGrid() keeps.
PlacementController::PlacementController(ModelStack *fixtures, PlacementHistory *history,
                                         QObject *parent)
    : QObject(parent),
      m_fixtures(fixtures),
      m_history(history),
      m_snapGrid(std::max(0, Settings::instance()->getValue(QString::fromLatin1(kSnapGridKey), 0)
                                     .toInt()))
{
    // Single shot, as moveDrag() starts it again when there is a new step to write; it does not
    // tick while the pointer rests.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(kDragCommitMs);
    connect(&m_commitTimer, &QTimer::timeout, this, &PlacementController::commitDrag);
}

PlacementController *PlacementSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<PlacementController, PlacementSingleton>::create(engine);
}

void PlacementController::setFrameSize(QSize size)
{
    if (m_frameSize == size)
        return;
    m_frameSize = size;
    Q_EMIT frameSizeChanged();
}

void PlacementController::setSnapGrid(int pixels)
{
    pixels = std::max(0, pixels);
    if (m_snapGrid == pixels)
        return;
    m_snapGrid = pixels;
    Settings::instance()->setValue(QString::fromLatin1(kSnapGridKey), pixels);
    Q_EMIT snapGridChanged();
}

DeviceModel *PlacementController::devices() const
{
    // Callers use the result without a check, so the stack has to sit on a DeviceModel.
    return qobject_cast<DeviceModel *>(m_fixtures->sourceModel());
}

// Selected, taking this application's placement, in the order of the list.
QList<int> PlacementController::movableRows() const
{
    // The views select column 0 only, so selectedRows(), which wants every column, is no use.
    QList<int> proxyRows;
    for (const QModelIndex &index : m_fixtures->selectionModel()->selectedIndexes()) {
        // Several selected indexes may share a row; each fixture must be moved once only.
        if (!proxyRows.contains(index.row()))
            proxyRows.append(index.row());
    }
    // The selection comes in the order it was made. Sorting is done on the view's rows, so the
    // source rows returned follow the list and need not ascend: view rows 0 and 1 may give 7 and
    // 3.
    std::sort(proxyRows.begin(), proxyRows.end());
    QList<int> rows;
    for (int proxyRow : std::as_const(proxyRows)) {
        const QModelIndex source =
                m_fixtures->proxyModel()->mapToSource(m_fixtures->proxyModel()->index(proxyRow, 0));
        const auto *device = qobject_cast<Device *>(devices()->get(source.row()));
        if (device && device->useAppSettings())
            rows.append(source.row());
    }
    return rows;
}

int PlacementController::movableCount() const
{
    return int(movableRows().size());
}

FixtureSettings PlacementController::shownPlacement(int row) const
{
    // Takes a row of the sorted and filtered view, unlike outlineOf(), which takes a source row.
    const QModelIndex source =
            m_fixtures->proxyModel()->mapToSource(m_fixtures->proxyModel()->index(row, 0));
    const auto *device = qobject_cast<Device *>(devices()->get(source.row()));
    return device ? device->shownSettings() : FixtureSettings();
}

int PlacementController::currentSourceRow() const
{
    const QModelIndex current = m_fixtures->selectionModel()->currentIndex();
    // The -1 for no current fixture is never found among the movable rows, so callers can pass it
    // to indexOf() or contains() as it is.
    return current.isValid() ? m_fixtures->proxyModel()->mapToSource(current).row() : -1;
}

Outline PlacementController::outlineOf(int row) const
{
    const auto *device = qobject_cast<Device *>(devices()->get(row));
    if (!device)
        return {};
    const FixtureSettings shown = device->shownSettings();
    return { QPointF(shown.position), QSizeF(device->outerProportions()), shown.rotation };
}

QList<Outline> PlacementController::outlinesOf(const QList<int> &rows) const
{
    QList<Outline> outlines;
    outlines.reserve(rows.size());
    for (int row : rows)
        outlines.append(outlineOf(row));
    return outlines;
}

FixtureChanges PlacementController::beginChanges(const QList<int> &rows) const
{
    // Has to run before the first placement request, or the "before" states already hold the new
    // places. The "after" halves stay empty until finishChanges(). Each row must have a device.
    FixtureChanges changes;
    for (int row : rows) {
        const auto *device = qobject_cast<Device *>(devices()->get(row));
        changes.append({ devices()->fixtureRecord(device->deviceId()), {} });
    }
    return changes;
}

void PlacementController::finishChanges(FixtureChanges changes, const QString &text, bool merge)
{
    // The states are read back from the model by fixture id, so a row that has shifted since
    // beginChanges() does no harm.
    for (FixtureChange &change : changes)
        change.after = devices()->fixtureRecord(change.before.id);
    m_history->record(text, changes, merge);
}

void PlacementController::place(int row, QPointF position, qreal rotation, bool keepInFrame)
{
    const auto *device = qobject_cast<Device *>(devices()->get(row));
    if (!device)
        return;
    if (keepInFrame) {
        const Outline moved { position, QSizeF(device->outerProportions()), rotation };
        // The bounding box of the turned outline is what has to fit, not its unrotated size;
        // positionFor() leads from the allowed centre of the box back to the position.
        const QRectF box = moved.boundingBox();
        position = moved.positionFor(
                PlacementGeometry::keepInside(box.center(), box.size() / 2, QSizeF(m_frameSize)));
    }
    // Every fixture a command moves is asked for its place, also one it leaves where it is
    // shown: it then stays there whatever it reports.
    FixtureSettings placement = device->shownSettings();
    placement.position = PlacementGeometry::wholePixels(position);
    placement.rotation = float(rotation);
    // Compared with the application's own settings and not with the shown ones, so that a fixture
    // already shown at this place still gets its request.
    if (placement != device->appSettings())
        devices()->requestPlacement(row, placement);
}

void PlacementController::placeAll(const QList<int> &rows, const QList<Outline> &outlines,
                                   const QList<QPointF> &positions, const QString &text)
{
    // The three lists run in parallel: index i is the same fixture in rows, outlines and
    // positions. Of the outlines only the rotation is used here.
    FixtureChanges changes = beginChanges(rows);
    for (qsizetype i = 0; i < rows.size(); ++i)
        place(rows.at(i), positions.at(i), outlines.at(i).rotation);
    finishChanges(changes, text);
}

QList<QRectF> PlacementController::otherBoxes(const QList<int> &movers) const
{
    QList<QRectF> boxes;
    // Goes over the source model, so fixtures that the filter hides or that do not take this
    // application's placement are snapped to as well.
    for (int row = 0; row < devices()->rowCount(); ++row) {
        if (!movers.contains(row))
            boxes.append(outlineOf(row).boundingBox());
    }
    return boxes;
}

void PlacementController::align(const QString &edgeName)
{
    const std::optional<PlacementGeometry::Edge> edge = edgeNamed(edgeName);
    const QList<int> rows = movableRows();
    if (!edge || rows.size() < 2)
        return;
    const QList<Outline> outlines = outlinesOf(rows);
    // The current fixture is the one to align to, but only if it is among those being moved;
    // otherwise aligned() gets no key.
    const qsizetype key = rows.indexOf(currentSourceRow());
    const QList<QPointF> positions = PlacementGeometry::aligned(
            outlines, *edge, key >= 0 ? std::optional(key) : std::nullopt);
    placeAll(rows, outlines, positions, tr("Align"));
}

void PlacementController::distribute(int orientation)
{
    const QList<int> rows = movableRows();
    // With two fixtures there is none in between whose gaps could be evened out.
    if (rows.size() < 3)
        return;
    const QList<Outline> outlines = outlinesOf(rows);
    const QList<QPointF> positions =
            PlacementGeometry::distributed(outlines, Qt::Orientation(orientation));
    placeAll(rows, outlines, positions, tr("Distribute"));
}

void PlacementController::rotateGroup(qreal degrees)
{
    const QList<int> rows = movableRows();
    if (rows.isEmpty())
        return;
    // Only the sign of degrees counts: 90 and 45 both give one quarter turn.
    const QList<Outline> turned =
            PlacementGeometry::quarterTurned(outlinesOf(rows), degrees > 0 ? 1 : -1);
    QList<QPointF> positions;
    for (const Outline &outline : turned)
        positions.append(outline.position);
    // Passes the turned outlines, not the old ones, since placeAll() takes the new rotation from
    // them.
    placeAll(rows, turned, positions, tr("Rotate"));
}

bool PlacementController::nudge(int dx, int dy, bool repeated, qreal snapThreshold)
{
    const QList<int> rows = movableRows();
    if (rows.isEmpty())
        return false;
    const QList<Outline> outlines = outlinesOf(rows);
    const QRectF range =
            PlacementGeometry::translationRange(PlacementGeometry::boundingBox(outlines),
                                                QSizeF(m_frameSize));
    // Whole pixels that stay inside the frame.
    QPointF step(dx, dy);
    // With a horizontal range from -10.5 to 3.7, a dx of 5 becomes 3 and a dx of -20 becomes -10:
    // the limits are rounded inwards, so the step stays whole and inside.
    if (!range.isNull()) {
        step = QPointF(std::clamp(qreal(dx), std::ceil(range.left()),
                                  std::max(0.0, std::floor(range.right()))),
                       std::clamp(qreal(dy), std::ceil(range.top()),
                                  std::max(0.0, std::floor(range.bottom()))));
    }
    // At the edge of the frame nothing is left to move. Returning here keeps the history
    // untouched.
    if (step.isNull())
        return false;
    if (devices()->snapEnabled()) {
        // One fixture decides where the group snaps: the current one, or the first mover if the
        // current one does not move.
        const qsizetype lead = std::max<qsizetype>(0, rows.indexOf(currentSourceRow()));
        const PlacementGeometry::SnapTargets targets = PlacementGeometry::snapTargets(
                QSizeF(m_frameSize), otherBoxes(rows), m_snapGrid);
        const QRectF moved = outlines.at(lead).boundingBox().translated(step);
        step += PlacementGeometry::snapOffset(moved, targets, snapThreshold, QPointF(dx, dy));
        // Snapping may have pulled the group past the edge, so the range is applied a second time.
        step = PlacementGeometry::clampTranslation(step, range);
    }
    // A new key press closes the step before it; repeats leave it open, so that finishChanges()
    // can merge them into one step.
    if (!repeated)
        m_history->seal();
    FixtureChanges changes = beginChanges(rows);
    // The step is already limited for the group as a whole. Keeping each fixture inside on its own
    // would change the distances between them.
    for (qsizetype i = 0; i < rows.size(); ++i)
        place(rows.at(i), outlines.at(i).position + step, outlines.at(i).rotation, false);
    finishChanges(changes, tr("Move"), true);
    return true;
}

void PlacementController::beginDrag(int row)
{
    // The view passes its own row; from here on source rows are used, which stay right if the view
    // is sorted anew during the drag.
    const int dragged = m_fixtures->proxyModel()->mapToSource(
                                                      m_fixtures->proxyModel()->index(row, 0))
                                .row();
    // Cleared before the early return, so that a drag on an invalid row finds no movers and
    // moveDrag() does nothing.
    m_movers.clear();
    m_dragged = dragged;
    m_dragStep = {};
    m_committedStep = {};
    setDragOffset({});
    if (dragged < 0)
        return;
    QList<int> rows = movableRows();
    // Dragging a fixture outside the movable selection moves that one alone and leaves the
    // selected ones where they are.
    if (!rows.contains(dragged))
        rows = { dragged };
    for (int mover : std::as_const(rows))
        m_movers.append({ mover, outlineOf(mover) });
    QList<Outline> starts;
    for (const Mover &mover : std::as_const(m_movers))
        starts.append(mover.start);
    // Range and snap targets are taken once, from the start positions, because each step of the
    // drag is measured from the start as well.
    m_range = PlacementGeometry::translationRange(PlacementGeometry::boundingBox(starts),
                                                  QSizeF(m_frameSize));
    m_targets = PlacementGeometry::snapTargets(QSizeF(m_frameSize), otherBoxes(rows), m_snapGrid);
    m_gesture = beginChanges(rows);
}

void PlacementController::moveDrag(QPointF translation, qreal snapThreshold)
{
    const auto *device = qobject_cast<Device *>(devices()->get(m_dragged));
    // Checked on each move, as the fixture may stop taking this application's placement during the
    // drag.
    if (m_movers.isEmpty() || !device || !device->useAppSettings())
        return;
    QPointF step = PlacementGeometry::clampTranslation(translation, m_range);
    if (std::abs(step.x()) < 0.01 && std::abs(step.y()) < 0.01)
        return;
    if (devices()->snapEnabled()) {
        // Always found: beginDrag() makes sure that the dragged row is among the movers.
        const auto dragged = std::find_if(m_movers.cbegin(), m_movers.cend(),
                                          [this](const Mover &m) { return m.row == m_dragged; });
        const QRectF moved = dragged->start.boundingBox().translated(step);
        step += PlacementGeometry::snapOffset(moved, m_targets, snapThreshold);
        step = PlacementGeometry::clampTranslation(step, m_range);
    }
    // The offset covers only what the placements do not have yet: with 10 pixels committed and a
    // step of 25, the outlines are shifted by 15.
    m_dragStep = step;
    // Whole pixels, as the placements take them: the outlines do not jump when they follow.
    setDragOffset(QPointF(PlacementGeometry::wholePixels(step)
                          - PlacementGeometry::wholePixels(m_committedStep)));
    // A running timer is left alone. Restarting it with each move would put off the commit until
    // the pointer rests.
    if (!m_commitTimer.isActive())
        m_commitTimer.start();
}

void PlacementController::commitDrag()
{
    if (m_movers.isEmpty() || m_dragStep == m_committedStep)
        return;
    // Writes the whole step from the start positions, not the difference since the last commit, so
    // rounding does not add up. The offset goes back to zero afterwards, since the placements now
    // contain the step.
    moveGroup(m_movers, m_dragStep);
    m_committedStep = m_dragStep;
    setDragOffset({});
}

void PlacementController::setDragOffset(QPointF offset)
{
    if (m_dragOffset == offset)
        return;
    m_dragOffset = offset;
    Q_EMIT dragOffsetChanged();
}

void PlacementController::moveGroup(const QList<Mover> &movers, QPointF translation)
{
    for (const Mover &mover : movers) {
        const auto *device = qobject_cast<Device *>(devices()->get(mover.row));
        // A fixture that has stopped taking this application's placement since the start is passed
        // over; the others still move.
        if (device && device->useAppSettings())
            place(mover.row, mover.start.position + translation, mover.start.rotation, false);
    }
}

void PlacementController::endDrag()
{
    // The timer is stopped first, so that it cannot fire after the gesture. The last step is then
    // written at once, because finishChanges() reads the "after" states from the model.
    m_commitTimer.stop();
    commitDrag();
    setDragOffset({});
    // The exchange empties m_gesture, so a second call records nothing.
    if (!m_gesture.isEmpty())
        finishChanges(std::exchange(m_gesture, {}), tr("Move"));
    m_movers.clear();
    m_dragged = -1;
}

void PlacementController::beginRotation()
{
    m_movers.clear();
    const QList<int> rows = movableRows();
    // Only the start outlines are needed: turning on the spot uses neither the drag's range nor
    // its snap targets.
    for (int row : rows)
        m_movers.append({ row, outlineOf(row) });
    m_gesture = beginChanges(rows);
}

void PlacementController::rotateBy(qreal degrees)
{
    // The angle counts from the start of the gesture: calls with 10 and then 20 ask for the start
    // angle plus 20, not plus 30.
    for (const Mover &mover : std::as_const(m_movers))
        place(mover.row, mover.start.position,
              PlacementGeometry::snappedAngle(mover.start.rotation + degrees), false);
}

void PlacementController::endRotation()
{
    if (!m_gesture.isEmpty())
        finishChanges(std::exchange(m_gesture, {}), tr("Rotate"));
    m_movers.clear();
}

bool PlacementController::applyEntry(const QString &part, const QString &text)
{
    const std::optional<Entry> entry = parseEntry(text);
    if (!entry)
        return false;
    const int current = currentSourceRow();
    QList<int> rows = movableRows();
    // If the current fixture is not among the movable selection, the entry applies to it alone,
    // and only if it takes this application's placement.
    if (!rows.contains(current)) {
        const auto *device = qobject_cast<Device *>(devices()->get(current));
        if (!device || !device->useAppSettings())
            return false;
        rows = { current };
    }
    FixtureChanges changes = beginChanges(rows);
    for (int row : std::as_const(rows)) {
        const auto *device = qobject_cast<Device *>(devices()->get(row));
        // Starts from what is shown, so the parts that were not typed keep their values in the
        // request.
        FixtureSettings placement = device->shownSettings();
        // A relative entry works on each fixture's own value: "+=10" takes x of 100 and 250 to 110
        // and 260, while "10" puts both at 10. Zoom is held at 0.01 or more, so that it cannot
        // reach zero.
        const auto apply = [&entry](qreal now) {
            return entry->relative ? now + entry->value : entry->value;
        };
        // An unknown part returns with the first fixture, before anything was requested or
        // recorded.
        if (part == u"x"_s)
            placement.position.setX(int(std::lround(apply(placement.position.x()))));
        else if (part == u"y"_s)
            placement.position.setY(int(std::lround(apply(placement.position.y()))));
        else if (part == u"rotation"_s)
            placement.rotation = float(apply(placement.rotation));
        else if (part == u"zoom"_s)
            placement.zoom = float(std::max(0.01, apply(placement.zoom)));
        else
            return false;
        if (placement != device->appSettings())
            devices()->requestPlacement(row, placement);
    }
    finishChanges(changes, part == u"rotation"_s ? tr("Rotate") : tr("Move"));
    return true;
}

void PlacementController::layOutGrid(int columns, int rows, qreal spacingX, qreal spacingY,
                                     QRectF target)
{
    // Here "rows" counts the lines of the grid; the fixtures are in movers, handed to grid() in
    // the order of the list.
    const QList<int> movers = movableRows();
    if (movers.isEmpty())
        return;
    const QList<Outline> outlines = outlinesOf(movers);
    const QList<QPointF> positions = PlacementGeometry::grid(
            outlines, { columns, rows, QSizeF(spacingX, spacingY), target });
    placeAll(movers, outlines, positions, tr("Lay Out as a Grid"));
}
