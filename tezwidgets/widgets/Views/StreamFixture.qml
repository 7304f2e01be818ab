pragma ComponentBehavior: Bound

import QtQuick
import Qt.labs.animation
import Brelo.Themes
import tezwidgets
import tezmodules.OutputControls 1.0

// One fixture over the preview: its outline on the region of the video it receives, at the
// position, size and rotation it reports. The gestures on it are only reported; the stream
// view decides what they do to the selection and the placement.
//
// A wall has thousands of these, so an idle one is a few items only: the fill, the outline, the
// beam and its pointer handlers. The selection frame (StreamFixtureSelection) exists from the
// fixture's first selection on, shown while it is selected; the rotation handles, the glow and the name label (StreamFixtureParts)
// while it is under the pointer, being turned, named or glowing, which of a large selection is
// only the current fixture: hundreds of sets of handles, each with its pointer handlers, would
// cost every pointer move over the preview. The dashed outline (StreamFixtureAbsentOutline)
// exists while the fixture is offline; the marks of its own output overrides
// (FixtureOutputOutline) while it has any. All are made and dropped
// here as needed, from components shared by all fixtures, rather than held by
// loaders or components of each fixture, which cost memory in every idle one.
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
    required property bool outsideframe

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
    // How far a drag under way shows this fixture beyond its placement, in frame pixels; the
    // view sets it for the fixtures the drag moves. Plain numbers, and added to a place that
    // stays put meanwhile, so that a pointer move of hundreds of fixtures makes no garbage.
    property real dragShiftX: 0
    property real dragShiftY: 0
    // Whether the rotation handles are there for the pointer; the view decides, so that a
    // pointer drawing a rubber band over many fixtures does not make and drop them all.
    property bool handlesShown: root.hovered
    // Smallest on-screen sizes, in logical pixels, whatever the zoom.
    property real minimumHandleSize: 8
    property real minimumHitSize: 16

    // The pointer's angle when a turn by a handle began, set by the view.
    property real startAngle: 0
    property int activeCornerIndex: -1
    // A rotation handle is pressed: the handles stay although the pointer has left.
    property bool turning: false

    // The parts made only while needed (null otherwise), from components the view makes once for
    // all its fixtures: a StreamFixtureAbsentOutline, a StreamFixtureSelection, a
    // StreamFixtureParts and a FixtureOutputOutline.
    property Component absentOutlineComponent
    property Component selectionComponent
    property Component partsComponent
    property Component outputOutlineComponent
    property Item absentOutline: null
    property Item selectionFrame: null
    property Item parts: null
    property Item outputOutline: null
    // Muted, under a test pattern or identified.
    readonly property bool overridden: {
        const overrides = OutputControls.fixtures[root.model.id ?? ""];
        return overrides !== undefined && (overrides.muted === true
                                           || (overrides.test ?? "off") !== "off"
                                           || overrides.identify === true);
    }
    readonly property bool lookedAt: root.handlesShown || root.turning || root.nameShown
                                     || root.glowShown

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
    // Where the placement puts the outline in the view; a drag under way adds its shift.
    readonly property real placedX: root.contentRect.x + root.shownPosition.x * root.ratioX
    readonly property real placedY: root.contentRect.y + root.shownPosition.y * root.ratioY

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
    // The rotation handles' drawn size and the larger square that takes the pointer; the
    // pointer counts as over the fixture as far as half of that square reaches beyond a corner.
    readonly property real handleSize: Math.max(root.minimumHandleSize,
                                                root.cornerSize * root.ratioX * root.sizeFactor)
    readonly property real handleHitSize: Math.max(root.minimumHitSize, root.handleSize)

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

    // How far the rotated outline's bounding box reaches beyond the unrotated item on each
    // side, horizontally or vertically: what has to stay inside the video.
    function overhang(horizontal: bool): real {
        const r = root.rotation * Math.PI / 180;
        const c = Math.abs(Math.cos(r));
        const s = Math.abs(Math.sin(r));
        return horizontal ? (root.width * c + root.height * s - root.width) / 2
                          : (root.width * s + root.height * c - root.height) / 2;
    }

    // Makes or drops the part as wanted; returns what is there then.
    function part(current: Item, wanted: bool, component: Component): Item {
        if (wanted === (current !== null) || !component)
            return current;
        if (!wanted) {
            current.destroy();
            return null;
        }
        return component.createObject(root, { fixture: root }) as Item;
    }

    function updateParts() {
        root.absentOutline = root.part(root.absentOutline, !root.onlinestatus,
                                       root.absentOutlineComponent);
        // Kept once made, hidden while not selected: selecting a whole wall again and again
        // then makes nothing.
        if (root.selected && !root.selectionFrame && root.selectionComponent)
            root.selectionFrame = root.selectionComponent.createObject(root,
                                                                       { fixture: root }) as Item;
        root.parts = root.part(root.parts, root.lookedAt, root.partsComponent);
        root.outputOutline = root.part(root.outputOutline, root.overridden,
                                       root.outputOutlineComponent);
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
        root.updateParts();
    }
    onOnlinestatusChanged: root.updateParts()
    onSelectedChanged: root.updateParts()
    onLookedAtChanged: root.updateParts()
    onOverriddenChanged: root.updateParts()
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
    x: root.placedX + root.dragShiftX * root.ratioX
    y: root.placedY + root.dragShiftY * root.ratioY
    rotation: root.shownRotation
    z: root.selected ? 100 : 0

    BoundaryRule on x {
        enabled: root.hasVideo
        minimum: Math.max(0, root.contentRect.x + root.overhang(true))
        maximum: root.contentRect.x + root.frameSize.width * root.ratioX - root.width
                 - root.overhang(true)
    }
    BoundaryRule on y {
        enabled: root.hasVideo
        minimum: root.contentRect.y + root.overhang(false)
        maximum: root.contentRect.y + root.frameSize.height * root.ratioY - root.height
                 - root.overhang(false)
    }

    // The outline, and the fill with which an offline fixture covers its region of the video;
    // under the pointer the video shows. One item for both: a wall has thousands.
    Rectangle {
        objectName: "fill"
        width: root.width
        height: root.height
        color: {
            if (root.hovered)
                return "transparent";
            const base = root.selected ? StreamTheme.theme.disabled : Theme.colors.background.basic;
            return Qt.alpha(base, base.a * (root.onlinestatus ? 0.1 : 1.0));
        }
        border.width: root.onlinestatus ? root.strokeX : 0
        // Part of its window lies outside the frame and gets black.
        border.color: root.outsideframe && !root.selected ? Theme.colors.danger.basic
                                                          : !root.useappsettings && !root.selected
                                                            ? StreamTheme.outlineForeign : root.theme
    }

    Rectangle {
        objectName: "beam"
        x: root.strokeX
        y: (root.height - root.strokeY) / 2
        width: root.width - 2 * root.strokeX
        height: root.strokeY
        color: "black"
    }

    // Over the fixture and half a handle beyond its corners, so that the handles are there
    // before the pointer reaches them. Shift shows that a click adds to the selection.
    HoverHandler {
        id: hover

        margin: root.handleHitSize / 2
        cursorShape: hover.point.modifiers & Qt.ShiftModifier
                     ? Qt.DragCopyCursor
                     : root.useappsettings ? Qt.ClosedHandCursor : Qt.ForbiddenCursor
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
}
