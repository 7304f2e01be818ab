#pragma once

#include <QUndoCommand>

#include "app/models/fixturerecord.h"

class DeviceModel;

/// One step of the layout's undo history: per fixture, its state before and after the step.
/// Made after the step was applied, so its first redo does nothing; later ones put the "after"
/// states back, undo the "before" states, in reverse order. Steps with the same merge serial
/// (the repeats of a held arrow key) merge into one.
///
/// Lives in the main thread, with the fixture model it writes to.
class LayoutStep : public QUndoCommand
{
public:
    /// Steps that may merge carry this id; others have none (-1).
    static constexpr int kMergeableId = 1;

    /// devices outlives the step (the history that holds it is the model's neighbour).
    LayoutStep(DeviceModel *devices, const QString &text, const FixtureChanges &changes,
               quint64 mergeSerial);

    void undo() override;
    void redo() override;
    int id() const override;
    bool mergeWith(const QUndoCommand *other) override;

private:
    DeviceModel *m_devices;
    FixtureChanges m_changes;
    quint64 m_mergeSerial; // 0: never merges
    bool m_applied = true;
};
