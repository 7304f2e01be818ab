pragma ComponentBehavior: Bound

import QtQuick
import tezmodules.OutputControls 1.0

// Over a fixture's outline in the preview: what its own overrides make it show. Muted: crossed
// out in red; under a test pattern: an amber frame inside the outline; identified: a frame that
// flashes white and black with the fixture, twice a second. The colours sit on the video, not
// on the window, so they are the same in both palettes.
Item {
    id: root

    property string fixtureId
    property real stroke: 2
    readonly property var overrides: OutputControls.fixtures[root.fixtureId] ?? ({})
    readonly property bool muted: root.overrides.muted === true
    readonly property bool tested: (root.overrides.test ?? "off") !== "off"
    readonly property bool identified: root.overrides.identify === true
    property bool flashWhite: true

    visible: root.muted || root.tested || root.identified

    Timer {
        interval: 250
        repeat: true
        running: root.identified
        onTriggered: root.flashWhite = !root.flashWhite
        onRunningChanged: root.flashWhite = true
    }

    Rectangle {
        objectName: "identifyFrame"
        anchors.fill: parent
        visible: root.identified
        color: "transparent"
        border.width: root.stroke * 2
        border.color: root.flashWhite ? "white" : "black"
    }
    Rectangle {
        objectName: "testFrame"
        anchors.fill: parent
        anchors.margins: root.stroke * 4
        visible: root.tested
        color: "transparent"
        border.width: root.stroke * 2
        border.color: "#ffb000"
    }
    // Crossed out: two diagonals.
    Repeater {
        model: root.muted ? 2 : 0

        delegate: Rectangle {
            required property int index

            objectName: "muteLine" + index
            anchors.centerIn: parent
            width: Math.hypot(root.width, root.height)
            height: root.stroke
            color: "#e02020"
            rotation: (index === 0 ? 1 : -1) * Math.atan2(root.height, root.width) * 180 / Math.PI
        }
    }
}
