/*
 * Replays recorded fixture states through the DeviceModel for undo and redo, and folds later steps
 * of the same merge serial into this one. After a merge m_changes still has one entry per fixture.
 */
#include "layoutstep.h"

#include <algorithm>
#include <utility>

#include "app/models/devicemodel.h"

LayoutStep::LayoutStep(DeviceModel *devices, const QString &text, const FixtureChanges &changes,
                       quint64 mergeSerial)
    : QUndoCommand(text), m_devices(devices), m_changes(changes), m_mergeSerial(mergeSerial)
{
}

void LayoutStep::undo()
{
    for (auto change = m_changes.crbegin(); change != m_changes.crend(); ++change)
        m_devices->restoreFixture(change->before);
}

void LayoutStep::redo()
{
    // Pushed after the fact: the first redo is the action itself, already done.
    if (std::exchange(m_applied, false))
        return;
    for (const FixtureChange &change : std::as_const(m_changes))
        m_devices->restoreFixture(change.after);
}

int LayoutStep::id() const
{
    return m_mergeSerial != 0 ? kMergeableId : -1;
}

bool LayoutStep::mergeWith(const QUndoCommand *other)
{
    // QUndoStack offers only commands with the same id other than -1, so the cast holds as long as
    // no other command type on that stack uses kMergeableId.
    const auto *next = static_cast<const LayoutStep *>(other);
    if (next->m_mergeSerial != m_mergeSerial)
        return false;
    for (const FixtureChange &change : next->m_changes) {
        const auto earlier = std::find_if(m_changes.begin(), m_changes.end(),
                                          [&change](const FixtureChange &mine) {
                                              return mine.before.id == change.before.id;
                                          });
        // The first "before" stays and the newest "after" replaces the old: a move from 0 to 10
        // and one from 10 to 20 become 0 to 20.
        if (earlier != m_changes.end())
            earlier->after = change.after;
        else
            m_changes.append(change);
    }
    // Back where it started: a step that changes nothing goes.
    setObsolete(std::all_of(m_changes.cbegin(), m_changes.cend(),
                            [](const FixtureChange &c) { return c.before == c.after; }));
    return true;
}
