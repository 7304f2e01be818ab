#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "app/models/fixturerecord.h"
#include "placementgeometry.h"

class DeviceModel;
class ModelStack;
class PlacementHistory;
class QJSEngine;
class QQmlEngine;

/// Places the selected fixtures of the fixture stack: drags and turns of the stream view, the
/// arrow keys, align, distribute, quarter turns of a group, grids and numeric entry, with
/// snapping to a pixel grid, the frame's edges and centre lines and the other fixtures' edges.
/// Works in frame pixels on the placements the fixtures are shown at; every gesture and command
/// becomes one step of the placement history. The fixtures it moves are the selected ones that
/// take this application's placement (the movable ones).
///
/// The view keeps the selection and the pointer; it hands over translations and angles in
/// frame units and the snap distance in frame pixels.
///
/// Lives in the main thread, with the models it works on.
class PlacementController : public QObject
{
    Q_OBJECT
    /// The frame the fixtures must stay in; empty while there is no video (nothing is clamped).
    Q_PROPERTY(QSize frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
    /// The spacing of the pixel grid that snapping uses, in frame pixels; 0 for none. Kept in
    /// the settings.
    Q_PROPERTY(int snapGrid READ snapGrid WRITE setSnapGrid NOTIFY snapGridChanged)
    /// During a drag: how far the moving fixtures are shown beyond the placements they hold, in
    /// whole frame pixels; (0, 0) otherwise. The placements follow a few times a second and at
    /// the end, so that a pointer move of a large group is one offset for the view, not a
    /// model change per fixture.
    Q_PROPERTY(QPointF dragOffset READ dragOffset NOTIFY dragOffsetChanged)

public:
    static constexpr auto kSnapGridKey = "snapGrid";

    /// A typed number for one part of a placement: "+10" (and "+-10", "+=10", "-=10") moves
    /// by the amount, anything else sets it.
    struct Entry
    {
        qreal value = 0;
        bool relative = false;
    };
    [[nodiscard]] static std::optional<Entry> parseEntry(const QString &text);

    /// fixtures and history outlive the controller.
    PlacementController(ModelStack *fixtures, PlacementHistory *history,
                        QObject *parent = nullptr);

    QSize frameSize() const { return m_frameSize; }
    void setFrameSize(QSize size);
    int snapGrid() const { return m_snapGrid; }
    void setSnapGrid(int pixels);
    QPointF dragOffset() const { return m_dragOffset; }

    /// How many fixtures a command would move.
    Q_INVOKABLE int movableCount() const;
    /// The placement the fixture of the proxy row is shown at and moved from.
    Q_INVOKABLE FixtureSettings shownPlacement(int row) const;

    /// edge: "left", "right", "top", "bottom", "hcenter" or "vcenter". The current fixture,
    /// when it is one of those moved, is the key the others line up on; else the group's box.
    Q_INVOKABLE void align(const QString &edge);
    Q_INVOKABLE void distribute(int orientation);
    /// A quarter turn of the group (positive: clockwise).
    Q_INVOKABLE void rotateGroup(qreal degrees);
    /// Moves the group by whole frame pixels, kept inside the frame; with snapping on, by the
    /// snap (within snapThreshold frame pixels) of the current fixture, or the first. A
    /// repeated key adds to the step of the press. False when nothing moved.
    Q_INVOKABLE bool nudge(int dx, int dy, bool repeated, qreal snapThreshold = 25);

    /// A drag of the fixture at the proxy row: the movable selection when it is selected,
    /// else the fixture alone, moves by the translation (frame pixels from the start), the
    /// group kept inside the frame; with snapping on, the whole group by the dragged fixture's
    /// snap.
    Q_INVOKABLE void beginDrag(int row);
    Q_INVOKABLE void moveDrag(QPointF translation, qreal snapThreshold);
    Q_INVOKABLE void endDrag();

    /// A turn by a handle: every movable selected fixture turns by degrees from its start; an
    /// angle less than 2 degrees from a multiple of 15 snaps to it.
    Q_INVOKABLE void beginRotation();
    Q_INVOKABLE void rotateBy(qreal degrees);
    Q_INVOKABLE void endRotation();

    /// Numeric entry of "x", "y", "rotation" or "zoom" for the selection when the current
    /// fixture is in it, else for the current one. False when the text is no number.
    Q_INVOKABLE bool applyEntry(const QString &part, const QString &text);

    /// The movable selection, in list order, on a grid: see PlacementGeometry::GridShape.
    Q_INVOKABLE void layOutGrid(int columns, int rows, qreal spacingX, qreal spacingY,
                                QRectF target);

Q_SIGNALS:
    void frameSizeChanged();
    void snapGridChanged();
    void dragOffsetChanged();

private:
    struct Mover
    {
        int row = -1; // of the source model
        PlacementGeometry::Outline start;
    };

    DeviceModel *devices() const;
    QList<int> movableRows() const;
    int currentSourceRow() const;
    PlacementGeometry::Outline outlineOf(int row) const;
    QList<PlacementGeometry::Outline> outlinesOf(const QList<int> &rows) const;
    FixtureChanges beginChanges(const QList<int> &rows) const;
    void finishChanges(FixtureChanges changes, const QString &text, bool merge = false);
    /// Writes a new position (and rotation) for a source row, kept inside the frame.
    void place(int row, QPointF position, qreal rotation, bool keepInFrame = true);
    /// Each row at its position with its outline's rotation, kept inside the frame, as one step.
    void placeAll(const QList<int> &rows, const QList<PlacementGeometry::Outline> &outlines,
                  const QList<QPointF> &positions, const QString &text);
    QList<QRectF> otherBoxes(const QList<int> &movers) const;
    void moveGroup(const QList<Mover> &movers, QPointF translation);
    /// The drag's latest step into the placements; the shown offset goes back to none.
    void commitDrag();
    void setDragOffset(QPointF offset);

    ModelStack *m_fixtures;
    PlacementHistory *m_history;
    QSize m_frameSize;
    int m_snapGrid = 0;

    // The drag or turn under way.
    QList<Mover> m_movers;
    int m_dragged = -1;
    QRectF m_range;
    PlacementGeometry::SnapTargets m_targets;
    FixtureChanges m_gesture;
    // A drag's latest step from the start, the one the placements hold, and what the view
    // shows beyond them; the timer writes the latest into the placements.
    QPointF m_dragStep;
    QPointF m_committedStep;
    QPointF m_dragOffset;
    QTimer m_commitTimer;
};

/// The application's placement controller as the QML singleton "Placement". A foreign type, so that
/// the engine takes the application's object (QmlSingleton) instead of making one of its own.
struct PlacementSingleton
{
    Q_GADGET
    QML_FOREIGN(PlacementController)
    QML_NAMED_ELEMENT(Placement)
    QML_SINGLETON

public:
    static PlacementController *create(QQmlEngine *, QJSEngine *engine);
};
