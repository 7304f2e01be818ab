/*
 * Computes where rotated rectangles go when a group is aligned, spread out, turned, snapped or
 * laid on a grid. No function keeps state, so calls depend only on their arguments. The four group
 * functions aligned, distributed, quarterTurned and grid share one path: take each outline's
 * axis-aligned box, work out a new centre, and let positionFor turn that into the unrotated
 * top-left corner. This holds because an outline and its box share a centre. Their results keep
 * the input order, so callers can match them by index. For moves, translationRange feeds
 * clampTranslation and snapTargets feeds snapOffset, whose shift is not clamped here.
 */
#include "placementgeometry.h"

#include <QPoint>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace PlacementGeometry {

namespace {


qreal start(const QRectF &box, Qt::Orientation along)
{
    return along == Qt::Horizontal ? box.left() : box.top();
}

qreal extent(const QRectF &box, Qt::Orientation along)
{
    return along == Qt::Horizontal ? box.width() : box.height();
}

// The smallest shift from one of the lines onto one of the targets, less than threshold and not
// against direction.
std::optional<qreal> nearestShift(const QList<qreal> &lines, const QList<qreal> &targets,
                                  qreal threshold, qreal direction)
{
    std::optional<qreal> best;
    for (qreal line : lines) {
        for (qreal target : targets) {
            const qreal shift = target - line;
            // A direction of 0 rejects nothing, as the product is never negative. With direction
            // 1, a line at 101 and a target at 100 give a shift of -1, which is dropped.
            if (std::abs(shift) >= threshold || shift * direction < 0)
                continue;
            // Strictly smaller, so on a tie the earlier line and target win.
            if (!best || std::abs(shift) < std::abs(*best))
                best = shift;
        }
    }
    return best;
}

// Only the grid lines on either side of each edge can be nearest, so four values are enough: for
// an edge at 23 and a grid of 10 they are 20 and 30. The early return also keeps the division from
// meeting a zero grid.
QList<qreal> gridLines(qreal from, qreal to, qreal grid)
{
    if (grid <= 0)
        return {};
    return { std::floor(from / grid) * grid, std::ceil(from / grid) * grid,
             std::floor(to / grid) * grid, std::ceil(to / grid) * grid };
}

// The three kinds of target compete on distance alone; at equal distance edges win over centres,
// and centres over the grid. A result of 0 means either no target in reach or a box already on
// one.
qreal axisShift(qreal low, qreal high, const QList<qreal> &edges, const QList<qreal> &centres,
                qreal grid, qreal threshold, qreal direction)
{
    std::optional<qreal> best = nearestShift({ low, high }, edges, threshold, direction);
    const auto consider = [&best](std::optional<qreal> shift) {
        if (shift && (!best || std::abs(*shift) < std::abs(*best)))
            best = shift;
    };
    consider(nearestShift({ (low + high) / 2 }, centres, threshold, direction));
    consider(nearestShift({ low, high }, gridLines(low, high, grid), threshold, direction));
    return best.value_or(0);
}

} // namespace

QPointF Outline::centre() const
{
    return position + QPointF(size.width() / 2, size.height() / 2);
}

QRectF Outline::boundingBox() const
{
    // The absolute values keep the extents positive in every quadrant. A 200 by 100 outline at (0,
    // 0) turned by 90 degrees gets a 100 by 200 box whose top-left corner is (50, -50).
    const qreal radians = rotation * std::numbers::pi / 180;
    const qreal c = std::abs(std::cos(radians));
    const qreal s = std::abs(std::sin(radians));
    const QSizeF box(size.width() * c + size.height() * s, size.width() * s + size.height() * c);
    const QPointF middle = centre();
    return { middle - QPointF(box.width() / 2, box.height() / 2), box };
}

QPointF Outline::positionFor(QPointF centre) const
{
    return centre - QPointF(size.width() / 2, size.height() / 2);
}

QRectF boundingBox(const QList<Outline> &outlines)
{
    QRectF box;
    for (const Outline &outline : outlines)
        box = box.isNull() ? outline.boundingBox() : box.united(outline.boundingBox());
    return box;
}

QPointF keepInside(QPointF centre, QSizeF half, QSizeF frame)
{
    if (frame.isEmpty())
        return centre;
    // The inner max keeps the upper limit from falling below the lower one. With a half width of
    // 60 in a frame 100 wide, both limits are 60, so the box starts at the left edge and overhangs
    // on the right.
    return { std::min(std::max(centre.x(), half.width()),
                      std::max(half.width(), frame.width() - half.width())),
             std::min(std::max(centre.y(), half.height()),
                      std::max(half.height(), frame.height() - half.height())) };
}

QPoint wholePixels(QPointF position)
{
    // Floor of the value plus a half sends halves the same way on both sides of zero: 2.5 becomes
    // 3 and -1.5 becomes -1, where std::round would give -2.
    return { int(std::floor(position.x() + 0.5)), int(std::floor(position.y() + 0.5)) };
}

QList<QPointF> aligned(const QList<Outline> &outlines, Edge edge, std::optional<qsizetype> key)
{
    // A key outside the list counts as no key.
    const QRectF reference = key && *key >= 0 && *key < outlines.size()
            ? outlines.at(*key).boundingBox()
            : boundingBox(outlines);
    QList<QPointF> positions;
    positions.reserve(outlines.size());
    for (const Outline &outline : outlines) {
        const QRectF box = outline.boundingBox();
        QPointF centre = box.center();
        // Each case changes one coordinate of the centre and leaves the other. With a reference
        // left of 0, a 200 by 100 outline turned by 90 degrees gets centre x 50 and so position x
        // -50.
        switch (edge) {
        case Edge::Left:
            centre.setX(reference.left() + box.width() / 2);
            break;
        case Edge::Right:
            centre.setX(reference.right() - box.width() / 2);
            break;
        case Edge::HorizontalCentre:
            centre.setX(reference.center().x());
            break;
        case Edge::Top:
            centre.setY(reference.top() + box.height() / 2);
            break;
        case Edge::Bottom:
            centre.setY(reference.bottom() - box.height() / 2);
            break;
        case Edge::VerticalCentre:
            centre.setY(reference.center().y());
            break;
        }
        positions.append(outline.positionFor(centre));
    }
    return positions;
}

QList<QPointF> distributed(const QList<Outline> &outlines, Qt::Orientation along)
{
    QList<QPointF> positions;
    for (const Outline &outline : outlines)
        positions.append(outline.position);
    if (outlines.size() < 3)
        return positions;
    QList<qsizetype> order(outlines.size());
    std::iota(order.begin(), order.end(), 0);
    QList<QRectF> boxes;
    for (const Outline &outline : outlines)
        boxes.append(outline.boundingBox());
    // Sorting indices leaves the boxes in input order, and the stable sort keeps that order for
    // boxes with equal starts.
    std::stable_sort(order.begin(), order.end(), [&boxes, along](qsizetype a, qsizetype b) {
        return start(boxes.at(a), along) < start(boxes.at(b), along);
    });
    const qreal first = start(boxes.at(order.first()), along);
    qreal end = first;
    qreal used = 0;
    for (const QRectF &box : std::as_const(boxes)) {
        // The furthest end need not belong to the last box in the order, since an earlier, longer
        // one can reach past it.
        end = std::max(end, start(box, along) + extent(box, along));
        used += extent(box, along);
    }
    // Negative when the boxes need more room than the span has; they then overlap evenly. Boxes of
    // 10, 20 and 10 starting at 0, 15 and 60 give (70 - 40) / 2 = 15, so the starts become 0, 25
    // and 60.
    const qreal gap = (end - first - used) / qreal(outlines.size() - 1);
    qreal cursor = first;
    for (qsizetype i : std::as_const(order)) {
        const QRectF &box = boxes.at(i);
        const qreal middle = cursor + extent(box, along) / 2;
        const QPointF centre = along == Qt::Horizontal ? QPointF(middle, box.center().y())
                                                       : QPointF(box.center().x(), middle);
        positions[i] = outlines.at(i).positionFor(centre);
        cursor += extent(box, along) + gap;
    }
    return positions;
}

QList<Outline> quarterTurned(const QList<Outline> &outlines, int direction)
{
    // Taken once from the unturned group, so that every outline turns about the same point.
    const QPointF pivot = boundingBox(outlines).center();
    const int turn = direction > 0 ? 1 : -1;
    QList<Outline> turned;
    turned.reserve(outlines.size());
    for (Outline outline : outlines) {
        const QPointF centre = outline.boundingBox().center();
        // y grows downwards, so a clockwise quarter turn takes (dx, dy) to (-dy, dx).
        const QPointF moved(pivot.x() - turn * (centre.y() - pivot.y()),
                            pivot.y() + turn * (centre.x() - pivot.x()));
        // The size stays as it is, because the rotation carries the turn. The loops bring 225 to
        // -135, and -180 to 180.
        qreal angle = outline.rotation + 90 * turn;
        while (angle > 180)
            angle -= 360;
        while (angle <= -180)
            angle += 360;
        outline.position = outline.positionFor(moved);
        outline.rotation = angle;
        turned.append(outline);
    }
    return turned;
}

QRectF translationRange(const QRectF &group, QSizeF frame)
{
    if (frame.isEmpty() || group.isNull())
        return {};
    const qreal left = -group.left();
    const qreal top = -group.top();
    // A group wider than the frame would put the right limit below the left one, which std::clamp
    // does not allow; the max makes them equal.
    const qreal right = std::max(left, frame.width() - group.right());
    const qreal bottom = std::max(top, frame.height() - group.bottom());
    return { QPointF(left, top), QPointF(right, bottom) };
}

QPointF clampTranslation(QPointF translation, const QRectF &range)
{
    if (range.isNull())
        return translation;
    return { std::clamp(translation.x(), range.left(), range.right()),
             std::clamp(translation.y(), range.top(), range.bottom()) };
}

SnapTargets snapTargets(QSizeF frame, const QList<QRectF> &others, qreal grid)
{
    SnapTargets targets;
    targets.grid = grid;
    if (!frame.isEmpty()) {
        targets.edgesX = { 0, frame.width() };
        targets.edgesY = { 0, frame.height() };
        targets.centresX = { frame.width() / 2 };
        targets.centresY = { frame.height() / 2 };
    }
    // Other boxes offer their edges but no centre lines, and they still count when the frame is
    // empty.
    for (const QRectF &box : others) {
        targets.edgesX << box.left() << box.right();
        targets.edgesY << box.top() << box.bottom();
    }
    return targets;
}

QPointF snapOffset(const QRectF &box, const SnapTargets &targets, qreal threshold,
                   QPointF direction)
{
    return { axisShift(box.left(), box.right(), targets.edgesX, targets.centresX, targets.grid,
                       threshold, direction.x()),
             axisShift(box.top(), box.bottom(), targets.edgesY, targets.centresY, targets.grid,
                       threshold, direction.y()) };
}

qreal snappedAngle(qreal degrees)
{
    // 44 goes to 45, while 43 is exactly 2 away and stays.
    const qreal target = std::floor(degrees / 15 + 0.5) * 15;
    return std::abs(degrees - target) < 2 ? target : degrees;
}

QList<QPointF> grid(const QList<Outline> &outlines, const GridShape &shape)
{
    QList<QPointF> positions;
    const auto count = int(outlines.size());
    // Without this, an empty list would reach the clamp below with an upper limit under its lower
    // one.
    if (count == 0)
        return positions;
    int columns = shape.columns;
    // Rounded up so that everything fits: 7 outlines in 3 rows need 3 columns, and with neither
    // given the root of 7 also gives 3.
    if (columns <= 0)
        columns = shape.rows > 0 ? (count + shape.rows - 1) / shape.rows
                                : int(std::ceil(std::sqrt(qreal(count))));
    columns = std::clamp(columns, 1, count);
    // Rows grow when too few were asked for: 7 outlines in 2 columns take 4 rows even if 2 were
    // requested. Extra requested rows stay, and make the cells of a target lower.
    const int rows = std::max(shape.rows, (count + columns - 1) / columns);

    QSizeF cell;
    QPointF origin;
    QSizeF pitch;
    if (!shape.target.isEmpty()) {
        cell = QSizeF(shape.target.width() / columns, shape.target.height() / rows);
        origin = shape.target.topLeft();
        pitch = cell;
    } else {
        for (const Outline &outline : outlines)
            cell = cell.expandedTo(outline.boundingBox().size());
        origin = boundingBox(outlines).topLeft();
        pitch = cell + shape.spacing;
    }
    for (int i = 0; i < count; ++i) {
        // Pitch steps from cell to cell and half a cell reaches the middle; with 3 columns, index
        // 4 lands in the second column of the second row.
        const QPointF centre = origin
                + QPointF((i % columns) * pitch.width() + cell.width() / 2,
                          (i / columns) * pitch.height() + cell.height() / 2);
        positions.append(outlines.at(i).positionFor(centre));
    }
    return positions;
}

} // namespace PlacementGeometry
