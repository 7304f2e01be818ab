pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets
import tezmodules.OutputControls 1.0

// The output controls: blackout with its fade, intensity, freeze and the global test pattern.
// None of them takes the keyboard focus, so that no key meant for the preview lands on them;
// their shortcuts are in the Output menu.
Item {
    id: root

    // The fades the blackout and intensity controls offer, in seconds; 0 cuts.
    readonly property var fades: [0, 1, 2, 3, 5, 10]

    implicitWidth: row.implicitWidth + 2 * Spacing.sm
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.leftMargin: Spacing.sm
        anchors.rightMargin: Spacing.sm
        spacing: Spacing.sm

        GC.Button {
            objectName: "blackoutButton"
            text: OutputControls.blackout ? qsTr("Lift Blackout") : qsTr("Blackout")
            // Never narrower than its text, with room for the rounded ends.
            Layout.preferredWidth: Math.max(140, implicitContentWidth + leftPadding + rightPadding
                                                 + 24)
            implicitHeight: 28
            // The style's padding would leave the text no height at this height.
            verticalPadding: 0
            focusPolicy: Qt.NoFocus
            onClicked: OutputControls.setBlackout(!OutputControls.blackout)
        }
        GC.ComboBox {
            objectName: "fadeCombo"
            implicitWidth: 90
            implicitHeight: 28
            focusPolicy: Qt.NoFocus
            model: root.fades.map((seconds) => seconds === 0 ? qsTr("Cut")
                                                             : qsTr("%1 s").arg(seconds))
            currentIndex: Math.max(0, root.fades.indexOf(OutputControls.fadeSeconds))
            onActivated: (index) => OutputControls.fadeSeconds = root.fades[index]
        }
        GC.Label {
            text: qsTr("Intensity")
        }
        Slider {
            id: intensitySlider

            objectName: "intensitySlider"
            Layout.preferredWidth: 120
            from: 0
            to: 100
            stepSize: 1
            focusPolicy: Qt.NoFocus
            onMoved: OutputControls.setIntensity(intensitySlider.value / 100)
        }
        // Follows the library's level, except while the user holds the handle.
        Binding {
            target: intensitySlider
            property: "value"
            value: Math.round(OutputControls.intensity * 100)
            when: !intensitySlider.pressed
        }
        GC.Label {
            objectName: "intensityText"
            Layout.preferredWidth: 52
            text: qsTr("%1 %").arg(Math.round(intensitySlider.value))
        }
        GC.Button {
            objectName: "freezeButton"
            text: OutputControls.freeze ? qsTr("Unfreeze") : qsTr("Freeze")
            // Never narrower than its text, with room for the rounded ends.
            Layout.preferredWidth: Math.max(110, implicitContentWidth + leftPadding + rightPadding
                                                 + 24)
            implicitHeight: 28
            // The style's padding would leave the text no height at this height.
            verticalPadding: 0
            focusPolicy: Qt.NoFocus
            onClicked: OutputControls.setFreeze(!OutputControls.freeze)
        }
        GC.Label {
            text: qsTr("Test")
        }
        GC.ComboBox {
            objectName: "testCombo"
            implicitWidth: 110
            implicitHeight: 28
            focusPolicy: Qt.NoFocus
            model: OutputControls.patterns
            currentIndex: OutputControls.patterns.indexOf(OutputControls.test)
            onActivated: (index) => OutputControls.setTest(OutputControls.patterns[index])
        }
        GC.Button {
            objectName: "clearOutputButton"
            text: qsTr("Clear All")
            // Never narrower than its text, with room for the rounded ends.
            Layout.preferredWidth: Math.max(110, implicitContentWidth + leftPadding + rightPadding
                                                 + 24)
            implicitHeight: 28
            // The style's padding would leave the text no height at this height.
            verticalPadding: 0
            focusPolicy: Qt.NoFocus
            enabled: OutputControls.active
            onClicked: OutputControls.clearAll()
        }
    }
}
