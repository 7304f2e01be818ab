import QtQuick
import QtQuick.Controls
import tezmodules.Settings 1.0

// Keeps the sizes the user gives the panes of a split view in the settings store: restored
// once the split view is built, stored whenever a drag of its handles ends.
QtObject {
    id: root

    required property SplitView split
    // The settings key, unique per split view.
    required property string key
    readonly property Connections watcher: Connections {
        target: root.split

        function onResizingChanged() {
            if (!root.split.resizing)
                Settings.setValue(root.key, root.split.saveState());
        }
    }

    function restore() {
        const state = Settings.getValue(root.key);
        if (state !== undefined && state !== null && state !== "")
            root.split.restoreState(state);
    }

    Component.onCompleted: Qt.callLater(root.restore)
}
