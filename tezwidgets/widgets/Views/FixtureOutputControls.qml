pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodules.OutputControls 1.0

// A fixture's own output overrides in its details: identify, mute and its test pattern.
// fixtureId is the fixture model's "id". No control takes the keyboard focus.
RowLayout {
    id: root

    property string fixtureId
    readonly property var overrides: OutputControls.fixtures[root.fixtureId] ?? ({})

    spacing: Spacing.sm

    GC.Button {
        objectName: "identifyButton"
        // Never narrower than its text; the style's padding would leave the text no room in a
        // button this small.
        implicitWidth: Math.max(90, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 28
        horizontalPadding: 8
        verticalPadding: 0
        focusPolicy: Qt.NoFocus
        text: root.overrides.identify ? qsTr("Stop") : qsTr("Identify")
        onClicked: OutputControls.toggleIdentify(root.fixtureId)
    }
    GC.Button {
        objectName: "muteButton"
        // Never narrower than its text; the style's padding would leave the text no room in a
        // button this small.
        implicitWidth: Math.max(90, implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: 28
        horizontalPadding: 8
        verticalPadding: 0
        focusPolicy: Qt.NoFocus
        text: root.overrides.muted ? qsTr("Unmute") : qsTr("Mute")
        onClicked: OutputControls.setFixtureMuted(root.fixtureId, !root.overrides.muted)
    }
    GC.ComboBox {
        objectName: "fixtureTestCombo"
        implicitWidth: 100
        implicitHeight: 28
        focusPolicy: Qt.NoFocus
        model: OutputControls.patterns
        currentIndex: OutputControls.patterns.indexOf(root.overrides.test ?? "off")
        onActivated: (index) => OutputControls.setFixtureTest(root.fixtureId,
                                                             OutputControls.patterns[index])
    }
}
