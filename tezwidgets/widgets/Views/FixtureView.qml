import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import tezwidgets
import tezmodels.FixtureModel 1.0
import tezmodules.Settings 1.0

// The fixture pane: the sortable list of fixtures, and the details of the current one, side by
// side where the pane is wide enough for both, the details below the list otherwise. The
// details take room only while a fixture is current and the user has not hidden them (a
// choice kept in the settings); the list has the pane otherwise.
GC.SplitView {
    id: root

    // The size of the preview's frame; none while there is no video.
    property size frameSize: Qt.size(-1, -1)
    // Where the detail fields hand the keyboard back to.
    property Item previewItem
    property bool detailsShown: true
    readonly property string detailsKey: "layout/fixtureDetailsShown"
    // Side by side only where the list keeps its natural width beside the details; below it
    // otherwise, so that neither cuts its texts.
    readonly property bool sideBySide: root.width >= fixtureList.naturalWidth + 340
    readonly property SplitStateKeeper keeper: SplitStateKeeper {
        split: root
        key: root.sideBySide ? "layout/fixtureSplitWide" : "layout/fixtureSplitNarrow"
    }

    orientation: root.sideBySide ? Qt.Horizontal : Qt.Vertical

    Component.onCompleted: root.detailsShown = String(Settings.getValue(root.detailsKey, true))
                           !== "false"

    FixtureListView {
        id: fixtureList

        objectName: "fixtureListView"
        frameSize: root.frameSize
        detailsShown: root.detailsShown
        SplitView.minimumWidth: root.sideBySide ? 250 : 0
        SplitView.minimumHeight: root.sideBySide ? 0 : 120
        SplitView.fillWidth: true
        SplitView.fillHeight: true
        onDetailsToggled: {
            root.detailsShown = !root.detailsShown;
            Settings.setValue(root.detailsKey, root.detailsShown);
        }
    }
    // What it needs beside the list: about 320 pixels.
    FixtureDetailView {
        objectName: "fixtureDetailView"
        focusTarget: root.previewItem
        visible: root.detailsShown && FixtureModel.selectionModel.currentIndex.valid
        SplitView.preferredWidth: 320
        SplitView.preferredHeight: root.height * 2 / 5
        SplitView.minimumWidth: root.sideBySide ? 300 : 0
        SplitView.minimumHeight: root.sideBySide ? 0 : 120
    }
}
