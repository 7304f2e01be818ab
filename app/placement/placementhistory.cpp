/*
 * Keeps the undo history of layout edits on a QUndoStack owned by this object. Actions arrive at
 * record() already applied, either by direct call or through the model's layoutActionDone(), and
 * become LayoutStep commands that undo() and redo() replay. A merge serial, moved on by seal(),
 * decides which steps may join into one.
 */
#include "placementhistory.h"

#include <QUndoStack>

#include <algorithm>

#include "app/models/devicemodel.h"
#include "app/qmlsingleton.h"
#include "layoutstep.h"

PlacementHistory::PlacementHistory(DeviceModel *devices, QObject *parent)
    : QObject(parent), m_devices(devices), m_stack(new QUndoStack(this))
{
    // QUndoStack accepts a limit only while it is empty, so this must stay ahead of the first
    // push.
    m_stack->setUndoLimit(kLimit);
    connect(m_stack, &QUndoStack::indexChanged, this, &PlacementHistory::changed);
    connect(m_stack, &QUndoStack::canUndoChanged, this, &PlacementHistory::changed);
    connect(m_stack, &QUndoStack::canRedoChanged, this, &PlacementHistory::changed);
    // Calls record() without merge, so each action of the model stays a step of its own.
    connect(devices, &DeviceModel::layoutActionDone, this,
            [this](const QString &text, const FixtureChanges &changes) { record(text, changes); });
}

PlacementHistory *PlacementHistorySingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<PlacementHistory, PlacementHistorySingleton>::create(engine);
}

bool PlacementHistory::canUndo() const
{
    return m_stack->canUndo();
}

bool PlacementHistory::canRedo() const
{
    return m_stack->canRedo();
}

int PlacementHistory::position() const
{
    return m_stack->index();
}

QString PlacementHistory::undoText() const
{
    return m_stack->undoText();
}

QString PlacementHistory::redoText() const
{
    return m_stack->redoText();
}

void PlacementHistory::undo()
{
    // Without this, a merging step recorded after the undo could join one from before it.
    seal();
    m_stack->undo();
}

void PlacementHistory::redo()
{
    seal();
    m_stack->redo();
}

void PlacementHistory::clear()
{
    seal();
    m_stack->clear();
}

void PlacementHistory::seal()
{
    ++m_mergeSerial;
}

void PlacementHistory::record(const QString &text, const FixtureChanges &changes, bool merge)
{
    FixtureChanges kept;
    std::copy_if(changes.cbegin(), changes.cend(), std::back_inserter(kept),
                 [](const FixtureChange &change) { return change.before != change.after; });
    // Returns before any seal() or push, so an action without effect neither interrupts a merging
    // run nor discards the steps that could be redone.
    if (kept.isEmpty())
        return;
    if (!merge)
        seal();
    // The stack takes ownership and calls the step's redo() at once, although the changes are
    // already applied. Plain steps carry 0, which the serial, starting at 1, does not use. From
    // serial 1, a plain step leaves 3, so a later merging step cannot match an earlier one that
    // carried 1.
    m_stack->push(new LayoutStep(m_devices, text, kept, merge ? m_mergeSerial : 0));
    if (!merge)
        seal();
}
