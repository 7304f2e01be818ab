pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Qt.labs.animation
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// One fixture over the preview: its outline on the region of the video it receives, at the
// position, size and rotation it reports. The gestures on it are only reported; the stream
// view decides what they do to the selection and the placement.
Item {
    id: root

    required property int index
    required property var model
    required property string name
    required property point coordinates
    required property size outerproportions
    required property real reportedrotation
    required property bool onlinestatus
    required property bool useappsettings

    // Set by the view.
    property bool selected: false
    property real ratioX: 1
    property real ratioY: 1
    property rect contentRect
    property size frameSize: Qt.size(-1, -1)
    property real borderWidth: 4
    // Where the tooltip lives: an unrotated item in which the fixture's corners are mapped.
    property Item tooltipSpace: root.parent

    // Gesture state, set by the view while a drag or a turn is in progress.
    property real startMouseX: 0
    property real startMouseY: 0
    property real startAngle: 0
    property real fixtureRotationStart: 0
    property int activeCornerIndex: -1

    // The border in view pixels; never thinner than one pixel, so that a fixture on a large
    // frame in a small view keeps a whole outline.
    readonly property real strokeX: Math.max(1, root.borderWidth * root.ratioX)
    readonly property real strokeY: Math.max(1, root.borderWidth * root.ratioY)
    readonly property bool hovered: hover.hovered
    readonly property color theme: root.selected ? StreamTheme.theme.active
                                                 : root.hovered ? StreamTheme.theme.hovered
                                                                : StreamTheme.theme.basic
    readonly property real cornerSize: root.borderWidth
    readonly property real snapThreshold: 25
    readonly property real sizeFactor: 2
    readonly property bool hasVideo: root.frameSize.width > 0 && root.frameSize.height > 0

    // The rotated outline's bounding box is what has to stay inside the video.
    readonly property real radians: root.rotation * Math.PI / 180
    readonly property real bboxWidth: root.width * Math.abs(Math.cos(root.radians))
                                      + root.height * Math.abs(Math.sin(root.radians))
    readonly property real bboxHeight: root.width * Math.abs(Math.sin(root.radians))
                                       + root.height * Math.abs(Math.cos(root.radians))
    readonly property real offsetX: (root.bboxWidth - root.width) / 2
    readonly property real offsetY: (root.bboxHeight - root.height) / 2
    readonly property real minimumX: Math.max(0, root.contentRect.x + root.offsetX)
    readonly property real maximumX: root.contentRect.x + root.frameSize.width * root.ratioX
                                     - root.width - root.offsetX
    readonly property real minimumY: root.contentRect.y + root.offsetY
    readonly property real maximumY: root.contentRect.y + root.frameSize.height * root.ratioY
                                     - root.height - root.offsetY

    // Centre top of the rotated bounding box, in the tooltip's space.
    readonly property point tooltipAnchor: {
        void root.x;
        void root.y;
        void root.width;
        void root.height;
        void root.rotation;
        if (!root.tooltipSpace)
            return Qt.point(0, 0);
        const corners = root.corners(root.tooltipSpace);
        const xs = corners.map(point => point.x);
        const ys = corners.map(point => point.y);
        return Qt.point((Math.min(...xs) + Math.max(...xs)) / 2, Math.min(...ys));
    }

    signal tapped(int modifiers)
    signal dragStarted()
    signal dragMoved(point translation)
    signal dragEnded()
    signal rotationStarted(point scenePosition)
    signal rotationMoved(point scenePosition)
    signal rotationEnded()

    // The four corners (top-left, top-right, bottom-left, bottom-right) mapped into item.
    function corners(item: Item): list<point> {
        return [root.mapToItem(item, 0, 0), root.mapToItem(item, root.width, 0),
                root.mapToItem(item, 0, root.height),
                root.mapToItem(item, root.width, root.height)];
    }

    // The position in video pixels that the item's place stands for.
    function videoPosition(): point {
        return Qt.point((root.x - root.contentRect.x) / root.ratioX,
                        (root.y - root.contentRect.y) / root.ratioY);
    }

    // Writing a part of the placement writes the whole record back to the model, which sends it
    // to the fixture.
    function writePosition() {
        root.model.appsettings.position = root.videoPosition();
    }

    function writeRotation(angle: real) {
        root.model.appsettings.rotation = angle;
    }

    objectName: "fixture_" + root.name
    width: root.outerproportions.width * root.ratioX
    height: root.outerproportions.height * root.ratioY
    x: root.contentRect.x + root.coordinates.x * root.ratioX
    y: root.contentRect.y + root.coordinates.y * root.ratioY
    rotation: root.reportedrotation
    z: root.selected ? 100 : 0

    BoundaryRule on x {
        enabled: root.hasVideo
        minimum: root.minimumX
        maximum: root.maximumX
    }
    BoundaryRule on y {
        enabled: root.hasVideo
        minimum: root.minimumY
        maximum: root.maximumY
    }

    // An offline fixture covers its region of the video; under the pointer the video shows.
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        color: root.selected ? StreamTheme.theme.disabled
                             : root.hovered ? Theme.colors.surface.hovered
                                            : Theme.colors.background.basic
        opacity: root.hovered ? 0 : root.onlinestatus ? 0.1 : 1.0
    }

    GC.Border {
        objectName: "outline"
        visible: root.onlinestatus
        strokeLeft: root.strokeX
        strokeRight: root.strokeX
        strokeTop: root.strokeY
        strokeBottom: root.strokeY
        strokeColor: root.selected ? StreamTheme.selected
                                   : !root.useappsettings ? Theme.colors.border.basic : root.theme
        highlighted: root.selected
        highlightShadow: StreamTheme.theme.hovered
    }

    // A fixture that is not on the segment: a dimmed, dashed outline where it will be placed.
    Shape {
        objectName: "absentOutline"
        anchors.fill: parent
        visible: !root.onlinestatus
        opacity: 0.6

        ShapePath {
            strokeColor: root.selected ? StreamTheme.selected : root.theme
            strokeWidth: Math.max(1, Math.min(root.strokeX, root.strokeY))
            strokeStyle: ShapePath.DashLine
            dashPattern: [3, 2]
            fillColor: "transparent"
            startX: 0
            startY: 0

            PathLine {
                x: root.width
                y: 0
            }
            PathLine {
                x: root.width
                y: root.height
            }
            PathLine {
                x: 0
                y: root.height
            }
            PathLine {
                x: 0
                y: 0
            }
        }
    }

    // The inner frame and the marker in its top-left corner show the fixture's orientation.
    Item {
        objectName: "selectionFrame"
        x: root.strokeX
        y: root.strokeY
        width: root.width - 2 * root.strokeX
        height: root.height - 2 * root.strokeY
        visible: root.selected

        GC.Border {
            strokeLeft: Math.max(1, 2 * root.ratioX)
            strokeRight: Math.max(1, 2 * root.ratioX)
            strokeTop: Math.max(1, 2 * root.ratioY)
            strokeBottom: Math.max(1, 2 * root.ratioY)
            strokeColor: "white"
        }
        Rectangle {
            width: 6 * root.ratioX
            height: 6 * root.ratioY
            color: "white"
        }
    }

    Rectangle {
        objectName: "beam"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: root.strokeX
        anchors.rightMargin: root.strokeX
        anchors.verticalCenter: parent.verticalCenter
        height: root.strokeY
        color: "black"
    }

    HoverHandler {
        id: hover

        cursorShape: root.useappsettings ? Qt.ClosedHandCursor : Qt.ForbiddenCursor
    }
    HoverHandler {
        acceptedModifiers: Qt.ShiftModifier
        cursorShape: Qt.DragCopyCursor
    }

    // Takes the press for itself, so that the preview below does not see clicks on a fixture.
    TapHandler {
        id: tap

        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => root.tapped(tap.point.modifiers)
    }

    DragHandler {
        id: drag

        target: null
        onActiveChanged: {
            if (drag.active)
                root.dragStarted();
            else
                root.dragEnded();
        }
        // From the press point, in the scene, whatever the view has done to the item since.
        onCentroidChanged: {
            if (!drag.active)
                return;
            const from = drag.centroid.scenePressPosition;
            const to = drag.centroid.scenePosition;
            root.dragMoved(Qt.point(to.x - from.x, to.y - from.y));
        }
    }

    Repeater {
        model: 4

        delegate: StreamRotationHandle {
            id: handle

            required property int index

            cornerIndex: handle.index
            allowed: root.useappsettings
            glowing: root.useappsettings && root.activeCornerIndex >= 0
            corner: Qt.point(handle.index % 2 === 1 ? root.width : 0,
                             handle.index >= 2 ? root.height : 0)
            size: root.cornerSize * root.ratioX * root.sizeFactor
            onHoveredChanged: {
                if (handle.hovered)
                    root.activeCornerIndex = handle.cornerIndex;
                else if (root.activeCornerIndex === handle.cornerIndex)
                    root.activeCornerIndex = -1;
            }
            onStarted: (scenePosition) => root.rotationStarted(scenePosition)
            onMoved: (scenePosition) => root.rotationMoved(scenePosition)
            onEnded: root.rotationEnded()
        }
    }

    ToolTip {
        id: tooltip

        objectName: "tooltip"
        parent: root.tooltipSpace
        x: root.tooltipAnchor.x - tooltip.width / 2
        y: root.tooltipAnchor.y - 50 - tooltip.height
        visible: root.hovered || root.selected
        delay: 0
        timeout: -1
        text: root.name
    }
}
