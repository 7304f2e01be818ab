pragma ComponentBehavior: Bound

import QtQuick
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
    required property var appsettings

    // Set by the view.
    property bool selected: false
    property real ratioX: 1
    property real ratioY: 1
    property rect contentRect
    property size frameSize: Qt.size(-1, -1)
    property real borderWidth: 4
    // Where the name label lives: an unrotated item over the preview in which the fixture's
    // corners are mapped. tooltipOrigin is the place of the fixture's parent in it, read so that
    // the label follows a pan.
    property Item tooltipSpace: root.parent
    property point tooltipOrigin
    // Whether the name label shows; the view decides, so that a large selection does not bury
    // the wall under labels.
    property bool nameShown: root.hovered || root.selected
    // Whether a selected outline glows; the view decides, so that a large selection does not
    // make a glow (four shader effects) for each of its fixtures.
    property bool glowShown: root.selected
    // Smallest on-screen sizes, in logical pixels, whatever the zoom.
    property real minimumHandleSize: 8
    property real minimumHitSize: 16

    // Gesture state, set by the view while a drag or a turn is in progress.
    property real startMouseX: 0
    property real startMouseY: 0
    property real startAngle: 0
    property real fixtureRotationStart: 0
    property int activeCornerIndex: -1

    // The placement this application asked for last, shown at once until the fixture reports
    // it back: the outline then stays where it was put, also across zoom changes, and moves
    // when the request changes elsewhere (undo, numeric entry).
    property point requestedPosition
    property real requestedRotation: 0
    property bool positionPending: false
    property bool rotationPending: false
    readonly property point shownPosition: root.useappsettings && root.positionPending
                                           ? root.requestedPosition : root.coordinates
    readonly property real shownRotation: root.useappsettings && root.rotationPending
                                          ? root.requestedRotation : root.reportedrotation

    // The border in view pixels; never thinner than two pixels, so that a fixture on a large
    // frame in a small view keeps a whole outline.
    readonly property real strokeX: Math.max(2, root.borderWidth * root.ratioX)
    readonly property real strokeY: Math.max(2, root.borderWidth * root.ratioY)
    readonly property bool hovered: hover.hovered
    // The outline's colour by state, each readable on the view's background.
    readonly property color theme: root.selected ? StreamTheme.outlineSelected
                                                 : root.hovered ? StreamTheme.outlineHovered
                                                                : StreamTheme.outline
    readonly property real cornerSize: root.borderWidth
    readonly property real snapThreshold: 25
    readonly property real sizeFactor: 2
    readonly property bool hasVideo: root.frameSize.width > 0 && root.frameSize.height > 0
    // Grows the area that takes presses on a fixture smaller than the smallest hit area.
    readonly property real hitMargin: Math.max(0, (root.minimumHitSize
                                                   - Math.min(root.width, root.height)) / 2)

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

    // The rotated bounding box in the label's space; computed only while the label shows, so
    // that a group of hundreds being dragged does not compute it for every fixture at every
    // step.
    readonly property rect tooltipBox: {
        if (!root.nameShown)
            return Qt.rect(0, 0, 0, 0);
        void root.x;
        void root.y;
        void root.width;
        void root.height;
        void root.rotation;
        void root.tooltipOrigin;
        if (!root.tooltipSpace)
            return Qt.rect(0, 0, 0, 0);
        const corners = root.corners(root.tooltipSpace);
        let left = corners[0].x;
        let right = left;
        let top = corners[0].y;
        let bottom = top;
        for (const corner of corners) {
            left = Math.min(left, corner.x);
            right = Math.max(right, corner.x);
            top = Math.min(top, corner.y);
            bottom = Math.max(bottom, corner.y);
        }
        return Qt.rect(left, top, right - left, bottom - top);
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
    // to the fixture. The item's place is a binding again afterwards, in video pixels, so that it
    // keeps its spot on the frame when the view zooms.
    function writePosition() {
        const position = root.videoPosition();
        root.model.appsettings.position = Qt.point(Math.round(position.x), Math.round(position.y));
        root.x = Qt.binding(() => root.contentRect.x + root.shownPosition.x * root.ratioX);
        root.y = Qt.binding(() => root.contentRect.y + root.shownPosition.y * root.ratioY);
    }

    function writeRotation(angle: real) {
        root.model.appsettings.rotation = angle;
    }

    // A changed request shows at once; a report that matches it ends the wait.
    onAppsettingsChanged: {
        if (!root.appsettings)
            return;
        const position = root.appsettings.position;
        if (position.x !== root.requestedPosition.x || position.y !== root.requestedPosition.y) {
            root.requestedPosition = position;
            root.positionPending = true;
        }
        if (Math.abs(root.appsettings.rotation - root.requestedRotation) > 0.001) {
            root.requestedRotation = root.appsettings.rotation;
            root.rotationPending = true;
        }
    }
    Component.onCompleted: {
        // What was asked for before this item existed is not waited for.
        if (root.appsettings) {
            root.requestedPosition = root.appsettings.position;
            root.requestedRotation = root.appsettings.rotation;
        }
    }
    onCoordinatesChanged: {
        if (root.coordinates.x === root.requestedPosition.x
                && root.coordinates.y === root.requestedPosition.y)
            root.positionPending = false;
    }
    onReportedrotationChanged: {
        if (Math.abs(root.reportedrotation - root.requestedRotation) < 0.01)
            root.rotationPending = false;
    }

    objectName: "fixture_" + root.name
    width: root.outerproportions.width * root.ratioX
    height: root.outerproportions.height * root.ratioY
    x: root.contentRect.x + root.shownPosition.x * root.ratioX
    y: root.contentRect.y + root.shownPosition.y * root.ratioY
    rotation: root.shownRotation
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
        strokeColor: !root.useappsettings && !root.selected ? StreamTheme.outlineForeign
                                                            : root.theme
        highlighted: root.glowShown
        highlightShadow: StreamTheme.theme.hovered
        // A glow of a few pixels: a larger one would cover the neighbours of a small fixture.
        highlightBlur: Math.min(6, Math.min(root.width, root.height) / 4)
        highlightSpread: Math.min(2, Math.min(root.width, root.height) / 10)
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
            strokeColor: StreamTheme.highlight.active
        }
        // At least 4 pixels, so that the orientation reads on a small outline, and never more
        // than half the inner frame.
        Rectangle {
            objectName: "marker"
            width: Math.min(Math.max(4, 6 * root.ratioX), parent.width / 2)
            height: Math.min(Math.max(4, 6 * root.ratioY), parent.height / 2)
            color: StreamTheme.highlight.active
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

        margin: root.hitMargin
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: (eventPoint, button) => root.tapped(tap.point.modifiers)
    }

    DragHandler {
        id: drag

        target: null
        margin: root.hitMargin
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
            size: Math.max(root.minimumHandleSize, root.cornerSize * root.ratioX * root.sizeFactor)
            hitSize: Math.max(root.minimumHitSize, handle.size)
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

    // The name, beside the fixture and inside the view: above the rotated outline, below it
    // where there is no room above, moved in from the view's sides. A plain item, so that
    // nothing else (a click elsewhere, a menu) can close it.
    GC.Rectangle {
        id: tooltip

        readonly property real gap: 4
        readonly property real spaceWidth: root.tooltipSpace ? root.tooltipSpace.width : 0
        readonly property real spaceHeight: root.tooltipSpace ? root.tooltipSpace.height : 0
        readonly property rect box: root.tooltipBox
        readonly property real above: tooltip.box.y - tooltip.gap - tooltip.height

        objectName: "tooltip"
        parent: root.tooltipSpace
        z: 300
        visible: root.nameShown && tooltip.box.x + tooltip.box.width > 0
                 && tooltip.box.x < tooltip.spaceWidth && tooltip.box.y + tooltip.box.height > 0
                 && tooltip.box.y < tooltip.spaceHeight
        width: label.implicitWidth + 2 * Spacing.sm
        height: label.implicitHeight + Spacing.xs
        x: Math.max(0, Math.min(tooltip.spaceWidth - tooltip.width,
                                tooltip.box.x + (tooltip.box.width - tooltip.width) / 2))
        y: Math.max(0, Math.min(tooltip.spaceHeight - tooltip.height,
                                tooltip.above >= 0 ? tooltip.above
                                                   : tooltip.box.y + tooltip.box.height + tooltip.gap))
        color: Theme.colors.background.basic
        border.color: Theme.colors.border.pressed

        GC.Text {
            id: label

            objectName: "text"
            anchors.centerIn: parent
            text: root.name
            font.pixelSize: Typography.small
        }
    }
}
