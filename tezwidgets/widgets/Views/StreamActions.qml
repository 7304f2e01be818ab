import QtQuick
import QtQuick.Controls
import tezmodels.PlacementHistory 1.0

// The placement commands of the stream view, shared by the Edit menu and the preview's context
// menu: undo and redo, align, distribute, quarter turns, and fitting the frame into the view.
QtObject {
    id: root

    // How many fixtures a command would move: align needs two, distribute three.
    property int movableCount: 0

    signal alignRequested(string edge)
    signal distributeRequested(int orientation)
    signal rotateRequested(real degrees)
    signal fitRequested()

    readonly property Action undo: Action {
        objectName: "undoAction"
        text: PlacementHistory.undoText !== "" ? qsTr("&Undo %1").arg(PlacementHistory.undoText)
                                               : qsTr("&Undo")
        shortcut: StandardKey.Undo
        enabled: PlacementHistory.canUndo
        onTriggered: PlacementHistory.undo()
    }
    readonly property Action redo: Action {
        objectName: "redoAction"
        text: PlacementHistory.redoText !== "" ? qsTr("&Redo %1").arg(PlacementHistory.redoText)
                                               : qsTr("&Redo")
        shortcut: StandardKey.Redo
        enabled: PlacementHistory.canRedo
        onTriggered: PlacementHistory.redo()
    }
    readonly property Action alignLeft: Action {
        text: qsTr("Align &Left")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("left")
    }
    readonly property Action alignRight: Action {
        text: qsTr("Align &Right")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("right")
    }
    readonly property Action alignTop: Action {
        text: qsTr("Align &Top")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("top")
    }
    readonly property Action alignBottom: Action {
        text: qsTr("Align &Bottom")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("bottom")
    }
    readonly property Action alignHorizontalCenters: Action {
        text: qsTr("Align &Horizontal Centres")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("hcenter")
    }
    readonly property Action alignVerticalCenters: Action {
        text: qsTr("Align &Vertical Centres")
        enabled: root.movableCount >= 2
        onTriggered: root.alignRequested("vcenter")
    }
    readonly property Action distributeHorizontally: Action {
        text: qsTr("Distribute Hori&zontally")
        enabled: root.movableCount >= 3
        onTriggered: root.distributeRequested(Qt.Horizontal)
    }
    readonly property Action distributeVertically: Action {
        text: qsTr("Distribute V&ertically")
        enabled: root.movableCount >= 3
        onTriggered: root.distributeRequested(Qt.Vertical)
    }
    readonly property Action rotateClockwise: Action {
        text: qsTr("Rotate 90° &Clockwise")
        enabled: root.movableCount >= 1
        onTriggered: root.rotateRequested(90)
    }
    readonly property Action rotateCounterClockwise: Action {
        text: qsTr("Rotate 90° C&ounter-clockwise")
        enabled: root.movableCount >= 1
        onTriggered: root.rotateRequested(-90)
    }
    readonly property Action fit: Action {
        objectName: "fitAction"
        text: qsTr("&Fit Frame to View")
        shortcut: "F"
        onTriggered: root.fitRequested()
    }
}
