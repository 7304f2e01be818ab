pragma ComponentBehavior: Bound

import QtQuick
import QtQml.Models
import QtMultimedia
import Brelo.Brand
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets
import tezmodels.DeviceModel 1.0
import tezmodels.FilterProxyModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodels.Placement 1.0
import tezmodules.StreamHandler 1.0

// The live preview with every fixture drawn over the region of the video it receives. Fixtures
// are selected, dragged and turned here; every turn becomes the fixtures' requested placement at
// once, a drag shows at once and becomes their placement ten times a second and at its end. Selection lives in the fixture stack's selection model and is shared with
// the fixture list.
GC.Rectangle {
    id: root

    property FilterProxyModel fixtureModel
    readonly property int borderWidth: 4
    // Counted up on every change of the selection or the proxy's layout, so that the fixtures'
    // selected flags are read again (a change of the current index alone changes none of them,
    // and a band changes it at nearly every step).
    property int selectionToken: 0

    // The frame size is -1 x -1 until the first frame.
    readonly property size frameSize: video.videoSink ? video.videoSink.videoSize : Qt.size(-1, -1)
    readonly property rect contentRect: video.contentRect
    readonly property real ratioX: root.frameSize.width > 0 ? video.contentRect.width / root.frameSize.width : 1
    readonly property real ratioY: root.frameSize.height > 0 ? video.contentRect.height / root.frameSize.height : 1
    readonly property point center: Qt.point(root.width / 2, root.height / 2)
    readonly property DeviceModel devices: FixtureModel.sourceModel as DeviceModel
    readonly property ItemSelectionModel selection: FixtureModel.selectionModel

    // Zoom about the pointer: 1 shows the whole frame, up to maxZoom. panX and panY place the
    // zoomed stage in the preview; the stage's binding keeps the frame covering the view.
    readonly property real maxZoom: 8
    property real zoom: 1
    property real panX: 0
    property real panY: 0
    // Space held: a left-button drag pans instead of selecting or moving.
    property bool spaceHeld: false

    // The fixtures that a placement command moves: selected and taking this application's
    // placement.
    readonly property int selectedCount: {
        void root.selectionToken;
        return root.selection ? root.selection.selectedIndexes.length : 0;
    }
    // Beyond this many selected fixtures, only the current and the hovered one show their name,
    // and only the current one glows (the others keep their selected outline).
    readonly property int namedSelectionLimit: 12
    // More fixtures selected than namedSelectionLimit; set with the selection's changes.
    property bool largeSelection: false
    // A rubber band is being drawn. Meanwhile no fixture is named or glows for being current or
    // under the pointer: the band makes the last touched fixture current at nearly every step
    // and passes over many, and each would make and drop its handles, glow and label.
    readonly property bool banding: bandDrag.active
    // The offset of a drag under way (frame pixels), read once for all fixtures.
    readonly property real dragX: Placement.dragOffset.x
    readonly property real dragY: Placement.dragOffset.y
    // Counted by the placement controller from the selection model, not from the fixtures' own
    // flags: a binding on those would run again for each of hundreds of fixtures whose flag
    // changes with one selection.
    // A fixture that changes its placement source shows here with the next selection change.
    readonly property int movableCount: {
        void root.selectionToken;
        return Placement.movableCount();
    }

    readonly property alias fixtureCount: fixtures.count
    readonly property alias video: video
    readonly property alias band: band
    // The placement commands, for the menus.
    readonly property StreamActions actions: StreamActions {
        movableCount: root.movableCount
        onAlignRequested: (edge) => root.align(edge)
        onDistributeRequested: (orientation) => root.distribute(orientation)
        onRotateRequested: (degrees) => root.rotateGroup(degrees)
        onFitRequested: root.fit()
    }
    readonly property alias stage: stage
    readonly property alias preview: preview

    function fixtureAt(row: int): StreamFixture {
        return fixtures.itemAt(row) as StreamFixture;
    }

    function proxyIndex(row: int): var {
        return FixtureModel.proxyModel.index(row, 0);
    }

    function setEditMode(enabled: bool) {
        if (root.devices)
            root.devices.editModeEnabled = enabled;
    }

    function selectOnly(row: int) {
        const index = root.proxyIndex(row);
        if (!index.valid)
            return;
        root.selection.select(index, ItemSelectionModel.ClearAndSelect);
        root.selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
    }

    // Shift extends from the current row (this row when there is none), Control toggles, a plain
    // click selects only this row; the clicked row becomes current in every case.
    function clickFixture(row: int, modifiers: int) {
        const index = root.proxyIndex(row);
        if (!index.valid)
            return;
        root.setEditMode(true);
        root.forceActiveFocus(Qt.MouseFocusReason);
        if (modifiers & Qt.ShiftModifier) {
            const current = root.selection.currentIndex;
            const start = current.valid ? current.row : row;
            const range = [];
            for (let r = Math.min(start, row); r <= Math.max(start, row); ++r)
                range.push(r);
            FixtureModel.selectRows(range, -1);
        } else if (modifiers & Qt.ControlModifier) {
            root.selection.select(index, ItemSelectionModel.Toggle);
        } else {
            root.selection.select(index, ItemSelectionModel.ClearAndSelect);
        }
        root.selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
    }

    // The topmost fixture whose outline holds the scene point, or null.
    function fixtureUnder(scenePosition: point): StreamFixture {
        let found = null;
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (fixture && fixture.contains(fixture.mapFromItem(null, scenePosition))
                    && (!found || fixture.z >= found.z))
                found = fixture;
        }
        return found;
    }

    // Every fixture whose unrotated box touches the band is selected, the others are not; the
    // last touched one in row order is current. One change of the selection for the whole
    // band: a change per fixture would have every fixture re-read the selection each time.
    function selectInBand(area: rect) {
        const rows = [];
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (!fixture)
                continue;
            const outside = fixture.x + fixture.width < area.x || fixture.x > area.x + area.width
                    || fixture.y + fixture.height < area.y || fixture.y > area.y + area.height;
            if (!outside)
                rows.push(row);
        }
        FixtureModel.selectRows(rows, rows.length > 0 ? rows[rows.length - 1] : -1);
    }

    // The rectangle between two corners, in either order.
    function spanned(from: point, to: point): rect {
        return Qt.rect(Math.min(from.x, to.x), Math.min(from.y, to.y), Math.abs(to.x - from.x),
                       Math.abs(to.y - from.y));
    }

    // The frame pixels that a distance of the view stands for.
    function framePixels(viewPixels: real): real {
        return viewPixels / Math.max(root.ratioX, root.ratioY);
    }

    // The group is the selection once the dragged fixture is in it; it may move until its
    // rotated outlines touch an edge of the video.
    function startDrag(dragged: StreamFixture) {
        if (dragged.useappsettings)
            root.setEditMode(true);
        root.forceActiveFocus(Qt.MouseFocusReason);
        if (!dragged.selected)
            root.selectOnly(dragged.index);
        Placement.beginDrag(dragged.index);
    }

    // translation: from the press, in the scene's pixels.
    function moveDrag(dragged: StreamFixture, translation: point) {
        Placement.moveDrag(Qt.point(translation.x / root.ratioX, translation.y / root.ratioY),
                           root.framePixels(dragged.snapThreshold));
    }

    function endDrag(dragged: StreamFixture) {
        if (dragged.useappsettings)
            root.setEditMode(false);
        Placement.endDrag();
    }

    // Lines the movable selection up on one edge or centre: "left", "right", "top", "bottom",
    // "hcenter" or "vcenter"; on the current fixture when it is one of them.
    function align(edge: string) {
        Placement.align(edge);
    }

    function distribute(orientation: int) {
        Placement.distribute(orientation);
    }

    function rotateGroup(degrees: real) {
        Placement.rotateGroup(degrees);
    }

    // Repeats of a held key add to one undo step.
    function nudge(dx: int, dy: int, repeated: bool) {
        Placement.nudge(dx, dy, repeated, root.framePixels(25));
    }

    // Zooms to z (clamped to 1 ... maxZoom) keeping the frame point under at (preview
    // coordinates) where it is.
    function zoomAt(at: point, z: real) {
        const zoom = Math.min(Math.max(z, 1), root.maxZoom);
        const fx = (at.x - stage.x) / stage.width;
        const fy = (at.y - stage.y) / stage.height;
        root.zoom = zoom;
        root.panX = at.x - fx * preview.width * zoom;
        root.panY = at.y - fy * preview.height * zoom;
    }

    // The whole frame again.
    function fit() {
        root.zoom = 1;
        root.panX = 0;
        root.panY = 0;
    }

    function panBy(dx: real, dy: real) {
        root.panX = stage.x + dx;
        root.panY = stage.y + dy;
    }

    // The pointer's angle about the centre of the view, 0 straight up, clockwise.
    function angleAt(scenePosition: point): real {
        const point = root.mapFromItem(null, scenePosition.x, scenePosition.y);
        return Math.atan2(point.y - root.center.y, point.x - root.center.x) * 180 / Math.PI + 90;
    }

    function startRotation(handled: StreamFixture, scenePosition: point) {
        if (!handled.useappsettings)
            return;
        root.setEditMode(true);
        root.forceActiveFocus(Qt.MouseFocusReason);
        handled.startAngle = root.angleAt(scenePosition);
        if (!handled.selected)
            root.selectOnly(handled.index);
        Placement.beginRotation();
    }

    function endRotation() {
        root.setEditMode(false);
        Placement.endRotation();
    }

    // Every selected fixture turns by the pointer's turn about the view's centre.
    function moveRotation(handled: StreamFixture, scenePosition: point) {
        if (!handled.useappsettings)
            return;
        let delta = root.angleAt(scenePosition) - handled.startAngle;
        if (delta > 180)
            delta -= 360;
        else if (delta < -180)
            delta += 360;
        Placement.rotateBy(delta);
    }

    color: Theme.colors.background.basic
    border.width: 5
    border.color: StreamTheme.theme.basic
    clip: true
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        const step = event.modifiers & Qt.ShiftModifier ? 10 : 1;
        if (event.key === Qt.Key_Left)
            root.nudge(-step, 0, event.isAutoRepeat);
        else if (event.key === Qt.Key_Right)
            root.nudge(step, 0, event.isAutoRepeat);
        else if (event.key === Qt.Key_Up)
            root.nudge(0, -step, event.isAutoRepeat);
        else if (event.key === Qt.Key_Down)
            root.nudge(0, step, event.isAutoRepeat);
        else if (event.key === Qt.Key_Space)
            root.spaceHeld = true;
        else
            return;
        event.accepted = true;
    }
    Keys.onReleased: (event) => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat)
            root.spaceHeld = false;
    }
    onActiveFocusChanged: {
        if (!root.activeFocus)
            root.spaceHeld = false;
    }

    Item {
        id: preview

        objectName: "preview"
        anchors.fill: parent
        anchors.margins: root.border.width
        clip: true

        Image {
            objectName: "placeholder"
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            source: BrandAssets.icon
            fillMode: Image.PreserveAspectFit
            opacity: 0.2
            visible: root.frameSize.width <= 0
        }

        // The frame at the zoom in force: as large as the preview times the zoom, placed by the
        // pan but never leaving the preview uncovered. The fixtures live here, in its unscaled
        // coordinates, so sizes on screen are the sizes of the items.
        Item {
            id: stage

            objectName: "stage"
            width: preview.width * root.zoom
            height: preview.height * root.zoom
            x: Math.min(0, Math.max(preview.width - stage.width, root.panX))
            y: Math.min(0, Math.max(preview.height - stage.height, root.panY))

            VideoOutput {
                id: video

                objectName: "video"
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
                Component.onCompleted: StreamHandler.sink = video.videoSink
            }

            // The fixtures' parts made on demand, one component of each for all of them.
            Component {
                id: absentOutlineShared

                StreamFixtureAbsentOutline {}
            }
            Component {
                id: selectionShared

                StreamFixtureSelection {}
            }
            Component {
                id: partsShared

                StreamFixtureParts {}
            }
            // Over the selection's frame, so that a selected fixture's overrides show too.
            Component {
                id: outputOutlineShared

                FixtureOutputOutline {
                    required property StreamFixture fixture

                    objectName: "outputOutline"
                    width: fixture.width
                    height: fixture.height
                    z: 1
                    fixtureId: fixture.model.id ?? ""
                    stroke: Math.max(1, Math.min(fixture.strokeX, fixture.strokeY) / 2)
                }
            }

            Repeater {
                id: fixtures

                model: root.fixtureModel

                delegate: StreamFixture {
                    id: fixture

                    absentOutlineComponent: absentOutlineShared
                    selectionComponent: selectionShared
                    partsComponent: partsShared
                    outputOutlineComponent: outputOutlineShared
                    selected: {
                        void root.selectionToken;
                        if (!root.selection || !FixtureModel.proxyModel)
                            return false;
                        const index = root.proxyIndex(fixture.index);
                        return index.valid && root.selection.isSelected(index);
                    }
                    ratioX: root.ratioX
                    ratioY: root.ratioY
                    contentRect: video.contentRect
                    frameSize: root.frameSize
                    borderWidth: root.borderWidth
                    nameShown: (!root.banding && (fixture.hovered
                                                  || fixture.index === FixtureModel.currentRow))
                               || (fixture.selected && !root.largeSelection)
                    handlesShown: fixture.hovered && !root.banding
                    // The fixtures a drag moves are the movable selection.
                    dragShiftX: fixture.selected && fixture.useappsettings ? root.dragX : 0
                    dragShiftY: fixture.selected && fixture.useappsettings ? root.dragY : 0
                    glowShown: fixture.selected
                               && (!root.largeSelection
                                   || (!root.banding && fixture.index === FixtureModel.currentRow))
                    tooltipSpace: labels
                    tooltipOrigin: Qt.point(stage.x, stage.y)
                    onTapped: (modifiers) => root.clickFixture(fixture.index, modifiers)
                    onDragStarted: root.startDrag(fixture)
                    onDragMoved: (translation) => root.moveDrag(fixture, translation)
                    onDragEnded: root.endDrag(fixture)
                    onRotationStarted: (scenePosition) => root.startRotation(fixture, scenePosition)
                    onRotationMoved: (scenePosition) => root.moveRotation(fixture, scenePosition)
                    onRotationEnded: root.endRotation()
                }
            }

            Rectangle {
                id: band

                readonly property rect area: root.spanned(bandDrag.centroid.pressPosition,
                                                          bandDrag.centroid.position)

                objectName: "rubberBand"
                x: band.area.x - stage.x
                y: band.area.y - stage.y
                width: band.area.width
                height: band.area.height
                z: 200
                visible: bandDrag.active
                color: Qt.alpha(StreamTheme.theme.active, 0.2)
                border.width: 1
                border.color: StreamTheme.theme.active
            }
        }

        // A tap on the empty preview clears the selection; a drag draws the rubber band.
        TapHandler {
            objectName: "previewTap"
            onTapped: (eventPoint, button) => {
                root.forceActiveFocus(Qt.MouseFocusReason);
                root.selection.clear();
            }
        }
        // The context menu acts on the selection; a fixture under the pointer that is not in it
        // becomes the selection first.
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint, button) => {
                root.forceActiveFocus(Qt.MouseFocusReason);
                const under = root.fixtureUnder(eventPoint.scenePosition);
                if (under && !under.selected)
                    root.selectOnly(under.index);
                contextMenu.popup();
            }
        }
        DragHandler {
            id: bandDrag

            target: null
            enabled: !root.spaceHeld
            cursorShape: Qt.CrossCursor
            // The keyboard follows the pointer here, so that the arrows move what the band took.
            onActiveChanged: {
                if (bandDrag.active)
                    root.forceActiveFocus(Qt.MouseFocusReason);
            }
            onCentroidChanged: {
                if (bandDrag.active) {
                    const area = root.spanned(bandDrag.centroid.pressPosition,
                                              bandDrag.centroid.position);
                    root.selectInBand(Qt.rect(area.x - stage.x, area.y - stage.y, area.width,
                                              area.height));
                }
            }
        }
        // Panning: the middle button anywhere, or the left button while Space is held.
        DragHandler {
            id: middlePan

            property point startPan

            target: null
            acceptedButtons: Qt.MiddleButton
            cursorShape: Qt.ClosedHandCursor
            onActiveChanged: middlePan.startPan = Qt.point(stage.x, stage.y)
            onTranslationChanged: {
                if (middlePan.active) {
                    root.panX = middlePan.startPan.x + middlePan.translation.x;
                    root.panY = middlePan.startPan.y + middlePan.translation.y;
                }
            }
        }
        // A notch of the wheel (120) zooms by the fourth root of 2.
        WheelHandler {
            id: wheel

            objectName: "wheelZoom"
            target: null
            onWheel: (event) => root.zoomAt(wheel.point.position,
                                            root.zoom * Math.pow(2, event.angleDelta.y / 480))
        }
        PinchHandler {
            id: pinch

            target: null
            onScaleChanged: (delta) => root.zoomAt(pinch.centroid.position, root.zoom * delta)
        }

        // Over everything while Space is held, so that a left drag pans whatever lies below.
        Item {
            anchors.fill: parent
            z: 400
            visible: root.spaceHeld

            DragHandler {
                id: spacePan

                property point startPan

                target: null
                cursorShape: Qt.ClosedHandCursor
                onActiveChanged: spacePan.startPan = Qt.point(stage.x, stage.y)
                onTranslationChanged: {
                    if (spacePan.active) {
                        root.panX = spacePan.startPan.x + spacePan.translation.x;
                        root.panY = spacePan.startPan.y + spacePan.translation.y;
                    }
                }
            }
            HoverHandler {
                cursorShape: Qt.OpenHandCursor
            }
        }

        // The fixtures' name labels, unscaled and clipped to the preview.
        Item {
            id: labels

            objectName: "labels"
            anchors.fill: parent
            z: 300
        }

        // The input, frame size, rate and zoom, each on a plate of the background so that it
        // reads over any picture.
        StreamOverlayText {
            objectName: "sourceLabel"
            anchors.left: parent.left
            anchors.top: parent.top
            z: 350
            text: StreamHandler.isSecondary ? qsTr("Secondary") : qsTr("Primary")
        }

        Column {
            anchors.right: parent.right
            anchors.top: parent.top
            z: 350

            StreamOverlayText {
                objectName: "frameSizeLabel"
                anchors.right: parent.right
                text: root.frameSize.width < 0 ? "0x0"
                                               : root.frameSize.width + "x" + root.frameSize.height
            }
            StreamOverlayText {
                objectName: "fpsLabel"
                anchors.right: parent.right
                text: StreamHandler.fps.toFixed(1) + qsTr(" FPS")
            }
            StreamOverlayText {
                objectName: "zoomLabel"
                anchors.right: parent.right
                text: Math.round(root.zoom * 100) + " %"
            }
        }

        GC.Button {
            objectName: "fitButton"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Spacing.sm
            z: 350
            implicitWidth: 72
            implicitHeight: 32
            leftPadding: Spacing.xs
            rightPadding: Spacing.xs
            text: qsTr("Fit")
            enabled: root.zoom !== 1 || stage.x !== 0 || stage.y !== 0
            onClicked: root.fit()
        }
    }

    // The frame the placement commands keep the fixtures in, none while there is no video.
    Binding {
        target: Placement
        property: "frameSize"
        value: root.frameSize.width > 0 ? root.frameSize : Qt.size(0, 0)
    }

    StreamContextMenu {
        id: contextMenu

        actions: root.actions
    }

    Connections {
        target: root.selection

        // largeSelection turns true before the fixtures read the new selection and false only
        // after, so that no fixture sees a large selection as a small one on the way (it would
        // make and drop a glow and a label for each of hundreds of fixtures).
        function onSelectionChanged() {
            const large = root.selection.selectedIndexes.length > root.namedSelectionLimit;
            if (large)
                root.largeSelection = true;
            ++root.selectionToken;
            if (!large)
                root.largeSelection = false;
        }
    }
    Connections {
        target: FixtureModel.proxyModel

        function onLayoutChanged() {
            ++root.selectionToken;
        }
    }
}
