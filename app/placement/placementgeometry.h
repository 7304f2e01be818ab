#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// The arithmetic of placing fixtures on the frame, in frame pixels: rotated outlines and their
/// bounding boxes, align, distribute, quarter turns of a group, the translation a group may make
/// inside the frame, snapping, and grids. Plain functions on values; no model, no view, so that
/// every rule can be checked with a table of cases.
namespace PlacementGeometry {

/// One fixture as the geometry sees it: the top-left corner of its unrotated outline, the
/// outline's size and its rotation in degrees about the outline's centre.
struct Outline
{
    QPointF position;
    QSizeF size;
    qreal rotation = 0;

    [[nodiscard]] QPointF centre() const;
    /// The axis-aligned box around the rotated outline.
    [[nodiscard]] QRectF boundingBox() const;
    /// The top-left corner that puts the outline's centre at centre.
    [[nodiscard]] QPointF positionFor(QPointF centre) const;
};

enum class Edge { Left, Right, Top, Bottom, HorizontalCentre, VerticalCentre };

/// The bounding box of every outline; empty for none.
[[nodiscard]] QRectF boundingBox(const QList<Outline> &outlines);

/// The centre kept so that the box (of the given half extents) stays inside a frame of that
/// size; unchanged when the frame is empty (no video) or smaller than the box.
[[nodiscard]] QPointF keepInside(QPointF centre, QSizeF halfExtents, QSizeF frame);

/// A whole-pixel position, halves rounded up (as the view rounds).
[[nodiscard]] QPoint wholePixels(QPointF position);

/// The outlines lined up on one edge or centre line. With a key (an index into outlines), that
/// fixture stays and the others line up on it; without, on the group's bounding box.
[[nodiscard]] QList<QPointF> aligned(const QList<Outline> &outlines, Edge edge,
                                     std::optional<qsizetype> key);
/// Even gaps between the boxes along one axis; the outermost two stay. Fewer than three stay
/// where they are.
[[nodiscard]] QList<QPointF> distributed(const QList<Outline> &outlines, Qt::Orientation along);
/// The group turned as one piece by a quarter turn (clockwise for a positive direction) about
/// the centre of its bounding box; rotations kept in (-180, 180].
[[nodiscard]] QList<Outline> quarterTurned(const QList<Outline> &outlines, int direction);

/// The translations that keep a group with that bounding box inside the frame: x and y the
/// smallest, right and bottom the largest. Unlimited (a null rectangle) without a frame.
[[nodiscard]] QRectF translationRange(const QRectF &group, QSizeF frame);
[[nodiscard]] QPointF clampTranslation(QPointF translation, const QRectF &range);

/// What a moving box may snap to, per axis: edges meet the box's edges, centre lines its
/// centre. grid is the spacing of a pixel grid the box's edges snap to, 0 for none.
struct SnapTargets
{
    QList<qreal> edgesX, edgesY;
    QList<qreal> centresX, centresY;
    qreal grid = 0;
};
/// The frame's edges and centre lines, and the edges of the other boxes.
[[nodiscard]] SnapTargets snapTargets(QSizeF frame, const QList<QRectF> &others, qreal grid);
/// The shift that puts the nearest of the box's lines onto a target less than threshold away,
/// per axis; 0 on an axis with none. With a direction (a keyboard move), a pull against it on
/// that axis does not count, so that a box can leave a line it sits on.
[[nodiscard]] QPointF snapOffset(const QRectF &box, const SnapTargets &targets, qreal threshold,
                                 QPointF direction = {});

/// An angle less than 2 degrees from a multiple of 15 becomes that multiple.
[[nodiscard]] qreal snappedAngle(qreal degrees);

/// A grid for a group: columns and rows (0 for as many as needed, both 0 for about square), and
/// either the spacing between cells as large as the largest box, or a target rectangle divided
/// into equal cells. Outlines are placed in order, row by row, each centred in its cell; the
/// grid starts at the group's top-left corner when there is no target.
struct GridShape
{
    int columns = 0;
    int rows = 0;
    QSizeF spacing;
    QRectF target;
};
[[nodiscard]] QList<QPointF> grid(const QList<Outline> &outlines, const GridShape &shape);

} // namespace PlacementGeometry
