pragma Singleton

import QtQuick
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0

// Undo and redo of the placements this window asks for. One step per gesture: each holds, per
// fixture it changed, the request before and after. Undoing or redoing writes those requests
// through the fixture model, which sends them to the fixtures as any edit does. Fixtures are
// found by id, so that steps survive sorting and filtering of the list.
QtObject {
    id: root

    readonly property int limit: 200
    // Steps, oldest first, and how many of them are in force.
    property var steps: []
    property int position: 0

    readonly property bool canUndo: root.position > 0
    readonly property bool canRedo: root.position < root.steps.length

    function clear() {
        root.steps = [];
        root.position = 0;
    }

    // The request of a proxy row as plain numbers.
    function requestOf(row: int): var {
        const index = FixtureModel.proxyModel.index(row, 0);
        const settings = FixtureModel.proxyModel.data(index, DeviceModel.AppSettingsRole);
        return {
            x: settings.position.x,
            y: settings.position.y,
            rotation: settings.rotation,
            zoom: settings.zoom
        };
    }

    function idOf(row: int): string {
        return FixtureModel.proxyModel.data(FixtureModel.proxyModel.index(row, 0),
                                            DeviceModel.IdRole);
    }

    // The requests of the given proxy rows, keyed by fixture id: what a gesture starts from.
    function snapshot(rows: list<int>): var {
        const taken = {};
        for (const row of rows)
            taken[root.idOf(row)] = root.requestOf(row);
        return taken;
    }

    function same(a: var, b: var): bool {
        return a.x === b.x && a.y === b.y && Math.abs(a.rotation - b.rotation) < 0.001
                && Math.abs(a.zoom - b.zoom) < 0.0001;
    }

    // Records one step from a snapshot taken before the gesture; fixtures whose request did not
    // change are left out, and a gesture that changed nothing adds no step. A step with the
    // same merge key as the newest one (a held arrow key) extends it instead.
    function record(before: var, mergeKey: string) {
        const changes = [];
        for (let row = 0; row < FixtureModel.proxyModel.rowCount(); ++row) {
            const id = root.idOf(row);
            if (before[id] === undefined)
                continue;
            const after = root.requestOf(row);
            if (!root.same(before[id], after))
                changes.push({ id: id, before: before[id], after: after });
        }
        if (changes.length === 0)
            return;
        const kept = root.steps.slice(0, root.position);
        const last = kept.length > 0 ? kept[kept.length - 1] : null;
        if (mergeKey !== "" && last && last.mergeKey === mergeKey) {
            for (const change of changes) {
                const earlier = last.changes.find(c => c.id === change.id);
                if (earlier)
                    earlier.after = change.after;
                else
                    last.changes.push(change);
            }
        } else {
            kept.push({ mergeKey: mergeKey, changes: changes });
        }
        root.steps = kept.slice(Math.max(0, kept.length - root.limit));
        root.position = root.steps.length;
    }

    // Ends merging: the next step stands on its own even with the same key.
    function seal() {
        if (root.position > 0)
            root.steps[root.position - 1].mergeKey = "";
    }

    function rowOf(id: string): int {
        for (let row = 0; row < FixtureModel.proxyModel.rowCount(); ++row) {
            if (root.idOf(row) === id)
                return row;
        }
        return -1;
    }

    function write(id: string, request: var) {
        const row = root.rowOf(id);
        if (row < 0)
            return;
        const index = FixtureModel.proxyModel.index(row, 0);
        const settings = FixtureModel.proxyModel.data(index, DeviceModel.AppSettingsRole);
        settings.position = Qt.point(request.x, request.y);
        settings.rotation = request.rotation;
        settings.zoom = request.zoom;
        FixtureModel.proxyModel.setData(index, settings, DeviceModel.AppSettingsRole);
    }

    function undo() {
        if (!root.canUndo)
            return;
        const step = root.steps[root.position - 1];
        step.mergeKey = "";
        for (const change of step.changes)
            root.write(change.id, change.before);
        --root.position;
    }

    function redo() {
        if (!root.canRedo)
            return;
        const step = root.steps[root.position];
        for (const change of step.changes)
            root.write(change.id, change.after);
        ++root.position;
    }
}
