pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Effects
import Brelo.Themes

// A rotation handle centred on one corner of a fixture: an invisible circle that only glows
// while the pointer is over one of the fixture's handles, and pulses under the pointer.
Item {
    id: root

    required property int cornerIndex
    // The fixture takes this application's placement, so that it may be turned.
    property bool allowed: true
    // The pointer is over one of the fixture's handles.
    property bool glowing: false
    // The corner's place in the fixture.
    property point corner
    // The drawn size, and the larger square that takes the pointer.
    property real size: 8
    property real hitSize: 16
    // Runs from 0 to 1 and back while the pointer is over this handle.
    property real pulse: 0

    readonly property bool hovered: hover.hovered

    signal started(point scenePosition)
    signal moved(point scenePosition)
    signal ended()

    objectName: "rotationHandle" + root.cornerIndex
    x: root.corner.x - root.width / 2
    y: root.corner.y - root.height / 2
    width: root.hitSize
    height: root.hitSize

    // The glow of a circle: a round shadow without the circle itself. The blur of 0.6 is that of
    // a shadow effect whose largest blur is 32 pixels. Made only while it shows: most handles
    // never glow.
    Loader {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        active: root.glowing

        sourceComponent: RectangularShadow {
            radius: root.size / 2
            blur: 0.6 * 32
            color: Theme.colors.highlight.active
            scale: root.hovered ? 1.0 + 0.3 * root.pulse : 1.0
        }
    }

    SequentialAnimation on pulse {
        running: root.hovered && root.glowing
        loops: Animation.Infinite

        NumberAnimation {
            from: 0
            to: 1
            duration: 800
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 800
            easing.type: Easing.InOutQuad
        }
    }

    HoverHandler {
        id: hover

        cursorShape: root.allowed ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }

    // No threshold, and once turning nothing else may take the pointer.
    DragHandler {
        id: drag

        target: null
        dragThreshold: 0
        grabPermissions: PointerHandler.CanTakeOverFromAnything
        onActiveChanged: {
            if (drag.active)
                root.started(drag.centroid.scenePressPosition);
            else
                root.ended();
        }
        onCentroidChanged: {
            if (drag.active)
                root.moved(drag.centroid.scenePosition);
        }
    }
}
