pragma ComponentBehavior: Bound

import QtQuick
import Brelo.Controls as GC
import tezmodules.OutputControls 1.0

// A fixture's own output overrides, for the fixture list's context menu: identify, mute and
// its test pattern, and the copy of the value right-clicked (copySource, an ElidedText), if any.
// fixtureId is the fixture model's "id".
GC.Menu {
    id: root

    property string fixtureId
    property var copySource: null
    readonly property var overrides: OutputControls.fixtures[root.fixtureId] ?? ({})

    GC.MenuItem {
        objectName: "copyItem"
        visible: root.copySource !== null
        height: visible ? implicitHeight : 0
        text: qsTr("&Copy")
        onTriggered: root.copySource.copy()
    }
    GC.MenuItem {
        objectName: "identifyItem"
        text: root.overrides.identify ? qsTr("Stop Identifying") : qsTr("Identify")
        onTriggered: OutputControls.toggleIdentify(root.fixtureId)
    }
    GC.MenuItem {
        objectName: "muteItem"
        text: root.overrides.muted ? qsTr("Unmute") : qsTr("Mute")
        onTriggered: OutputControls.setFixtureMuted(root.fixtureId, !root.overrides.muted)
    }
    GC.Menu {
        objectName: "testPatternMenu"
        title: qsTr("Test Pattern")

        Repeater {
            model: OutputControls.patterns

            delegate: GC.MenuItem {
                required property string modelData

                objectName: "testItem_" + modelData
                text: modelData
                checkable: true
                checked: (root.overrides.test ?? "off") === modelData
                onTriggered: OutputControls.setFixtureTest(root.fixtureId, modelData)
            }
        }
    }
}
