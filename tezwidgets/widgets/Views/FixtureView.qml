import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import tezwidgets

// The fixture pane: the sortable list of fixtures, and the details of the current one, side by
// side where the pane is wide enough for both, the details below the list otherwise.
GC.SplitView {
    id: root

    // Where the detail fields hand the keyboard back to.
    property Item previewItem
    readonly property bool sideBySide: root.width >= 560
    readonly property SplitStateKeeper keeper: SplitStateKeeper {
        split: root
        key: root.sideBySide ? "layout/fixtureSplitWide" : "layout/fixtureSplitNarrow"
    }

    orientation: root.sideBySide ? Qt.Horizontal : Qt.Vertical

    // The details take what they need (about 320 pixels), the list the rest.
    FixtureListView {
        objectName: "fixtureListView"
        SplitView.preferredWidth: Math.max(250, root.width - 324)
        SplitView.minimumWidth: root.sideBySide ? 250 : 0
        SplitView.preferredHeight: root.height * 2 / 5
        SplitView.minimumHeight: root.sideBySide ? 0 : 120
    }
    FixtureDetailView {
        objectName: "fixtureDetailView"
        focusTarget: root.previewItem
        SplitView.minimumWidth: root.sideBySide ? 300 : 0
        SplitView.minimumHeight: root.sideBySide ? 0 : 120
        SplitView.fillWidth: true
        SplitView.fillHeight: true
    }
}
