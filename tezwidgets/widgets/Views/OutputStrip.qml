pragma ComponentBehavior: Bound

import QtQuick
import Brelo.Themes
import tezwidgets
import tezmodules.OutputControls 1.0

// Every output override in force, at a glance: what the wall shows besides the plain video,
// centred, on as many rows as it takes. Empty while the wall shows the plain video.
Flow {
    id: root

    spacing: Spacing.xs
    layoutDirection: Qt.LeftToRight
    // Centred: the rows are as wide as the badges need.
    leftPadding: Math.max(0, (root.width - root.implicitRowWidth) / 2)

    readonly property real implicitRowWidth: {
        let total = -root.spacing;
        for (const child of root.children) {
            if (child.visible)
                total += child.implicitWidth + root.spacing;
        }
        return Math.max(0, total);
    }
    OutputBadge {
        objectName: "blackoutBadge"
        visible: OutputControls.blackout || OutputControls.blackoutLevel > 0
        alarm: true
        // While a fade runs, how far it has come.
        text: OutputControls.blackoutLevel > 0 && OutputControls.blackoutLevel < 1
              ? qsTr("BLACKOUT %1 %").arg(Math.round(OutputControls.blackoutLevel * 100))
              : qsTr("BLACKOUT")
    }
    OutputBadge {
        objectName: "intensityBadge"
        visible: OutputControls.intensityLevel < 1
        text: qsTr("INTENSITY %1 %").arg(Math.round(OutputControls.intensityLevel * 100))
    }
    OutputBadge {
        objectName: "frozenBadge"
        visible: OutputControls.freeze
        text: qsTr("FROZEN")
    }
    OutputBadge {
        objectName: "testBadge"
        visible: OutputControls.test !== "off"
        text: qsTr("TEST %1").arg(OutputControls.test.toUpperCase())
    }
    OutputBadge {
        objectName: "fixtureTestBadge"
        visible: OutputControls.testedCount > 0
        text: qsTr("%n UNDER TEST", "", OutputControls.testedCount)
    }
    OutputBadge {
        objectName: "mutedBadge"
        visible: OutputControls.mutedCount > 0
        text: qsTr("%n MUTED", "", OutputControls.mutedCount)
    }
    OutputBadge {
        objectName: "identifiedBadge"
        visible: OutputControls.identifiedCount > 0
        text: qsTr("%n IDENTIFIED", "", OutputControls.identifiedCount)
    }
    OutputBadge {
        objectName: "ownClockBadge"
        visible: OutputControls.ownClock
        text: qsTr("NO VIDEO")
    }
}
