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
import tezmodules.StreamHandler 1.0

// The live preview with every fixture drawn over the region of the video it receives. Fixtures
// are selected, dragged and turned here; every move or turn becomes the fixture's requested
// placement at once. Selection lives in the fixture stack's selection model and is shared with
// the fixture list.
GC.Rectangle {
    id: root

    property FilterProxyModel fixtureModel
    readonly property int borderWidth: 4
    // Counted up on every change of the selection, the current index or the proxy's layout, so
    // that the fixtures' selected flags are read again.
    property int selectionToken: 0

    // The frame size is -1 x -1 until the first frame.
    readonly property size frameSize: video.videoSink ? video.videoSink.videoSize : Qt.size(-1, -1)
    readonly property rect contentRect: video.contentRect
    readonly property real ratioX: root.frameSize.width > 0 ? video.contentRect.width / root.frameSize.width : 1
    readonly property real ratioY: root.frameSize.height > 0 ? video.contentRect.height / root.frameSize.height : 1
    readonly property point center: Qt.point(root.width / 2, root.height / 2)
    readonly property DeviceModel devices: FixtureModel.sourceModel as DeviceModel
    readonly property ItemSelectionModel selection: FixtureModel.selectionModel
    // The allowed translation of the group being dragged: x and y the smallest, right and
    // bottom the largest.
    property rect dragRange
    // The requests of the fixtures a gesture started with, for the undo history.
    property var gestureStart: ({})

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
    // Counted from the selection model, not from the fixtures' own flags: a binding on those
    // would run again for each of hundreds of fixtures whose flag changes with one selection.
    // A fixture that changes its placement source shows here with the next selection change.
    readonly property int movableCount: {
        void root.selectionToken;
        if (!root.selection)
            return 0;
        let count = 0;
        for (const index of root.selection.selectedIndexes) {
            if (FixtureModel.proxyModel.data(index, DeviceModel.UseAppSettingsRole) === true)
                ++count;
        }
        return count;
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

    function boundingBox(points: list<point>): rect {
        const xs = points.map(point => point.x);
        const ys = points.map(point => point.y);
        const left = Math.min(...xs);
        const top = Math.min(...ys);
        return Qt.rect(left, top, Math.max(...xs) - left, Math.max(...ys) - top);
    }

    // The group is the selection once the dragged fixture is in it; it may move until its
    // rotated outlines touch an edge of the video.
    function startDrag(dragged: StreamFixture) {
        const active = root.boundingBox(dragged.corners(video));
        const content = video.contentRect;
        const freeLeft = active.x - content.x;
        const freeRight = content.x + content.width - (active.x + active.width);
        const freeTop = active.y - content.y;
        const freeBottom = content.y + content.height - (active.y + active.height);

        if (dragged.useappsettings)
            root.setEditMode(true);
        root.forceActiveFocus(Qt.MouseFocusReason);
        if (!dragged.selected)
            root.selectOnly(dragged.index);
        root.beginGesture(root.movableRows());
        dragged.startMouseX = dragged.x;
        dragged.startMouseY = dragged.y;
        let corners = [];
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (!fixture || !fixture.selected)
                continue;
            fixture.startMouseX = fixture.x;
            fixture.startMouseY = fixture.y;
            corners = corners.concat(fixture.corners(video));
        }
        const group = corners.length > 0 ? root.boundingBox(corners) : active;
        const left = -(freeLeft - (active.x - group.x));
        const right = freeRight - ((group.x + group.width) - (active.x + active.width));
        const top = -(freeTop - (active.y - group.y));
        const bottom = freeBottom - ((group.y + group.height) - (active.y + active.height));
        root.dragRange = Qt.rect(left, top, right - left, bottom - top);
    }

    function moveDrag(dragged: StreamFixture, translation: point) {
        if (!dragged.useappsettings)
            return;
        const range = root.dragRange;
        const dx = Math.min(Math.max(translation.x, range.x), range.x + range.width);
        const dy = Math.min(Math.max(translation.y, range.y), range.y + range.height);
        if (Math.abs(dx) < 0.01 && Math.abs(dy) < 0.01)
            return;
        let movers = [dragged];
        if (dragged.selected) {
            movers = [];
            for (let row = 0; row < fixtures.count; ++row) {
                const fixture = root.fixtureAt(row);
                if (fixture && fixture.selected && fixture.useappsettings)
                    movers.push(fixture);
            }
        }
        for (const fixture of movers) {
            fixture.x = fixture.startMouseX + dx;
            fixture.y = fixture.startMouseY + dy;
            if (fixture === dragged && root.devices && root.devices.snapEnabled)
                root.snap(fixture, Qt.point(0, 0));
            fixture.writePosition();
        }
    }

    function endDrag(dragged: StreamFixture) {
        if (dragged.useappsettings)
            root.setEditMode(false);
        root.endGesture();
    }

    // Puts the first corner of the dragged fixture that comes within the threshold of a corner
    // of another fixture onto that corner. With a direction (a keyboard move), only a pull that
    // does not go against it counts, so that a fixture can be moved away from a corner it sits
    // on.
    function snap(dragged: StreamFixture, direction: point) {
        const mine = dragged.corners(root);
        for (let row = 0; row < fixtures.count; ++row) {
            const other = root.fixtureAt(row);
            if (!other || other === dragged)
                continue;
            const theirs = other.corners(root);
            for (const a of mine) {
                for (const b of theirs) {
                    const dx = b.x - a.x;
                    const dy = b.y - a.y;
                    if (Math.hypot(dx, dy) >= dragged.snapThreshold)
                        continue;
                    if (dx * direction.x < 0 || dy * direction.y < 0)
                        continue;
                    dragged.x += dx;
                    dragged.y += dy;
                    return;
                }
            }
        }
    }

    // Undo history: one step per gesture, from the requests at its start.
    function beginGesture(rows: list<int>) {
        PlacementHistory.seal();
        root.gestureStart = PlacementHistory.snapshot(rows);
    }

    function endGesture() {
        PlacementHistory.record(root.gestureStart, "");
        root.gestureStart = ({});
    }

    function movableFixtures(): list<StreamFixture> {
        const movers = [];
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (fixture && fixture.selected && fixture.useappsettings)
                movers.push(fixture);
        }
        return movers;
    }

    function movableRows(): list<int> {
        return root.movableFixtures().map(fixture => fixture.index);
    }

    // A fixture's rotated bounding box in video pixels: centre and half extents.
    function frameBox(fixture: StreamFixture): var {
        const w = fixture.outerproportions.width;
        const h = fixture.outerproportions.height;
        const r = fixture.rotation * Math.PI / 180;
        const p = fixture.shownPosition;
        return {
            cx: p.x + w / 2,
            cy: p.y + h / 2,
            ex: (w * Math.abs(Math.cos(r)) + h * Math.abs(Math.sin(r))) / 2,
            ey: (w * Math.abs(Math.sin(r)) + h * Math.abs(Math.cos(r))) / 2,
            w: w,
            h: h
        };
    }

    // Asks for a new place (centre in video pixels, kept inside the frame) and rotation.
    function place(fixture: StreamFixture, cx: real, cy: real, ex: real, ey: real,
                   rotation: real) {
        if (root.frameSize.width > 0) {
            cx = Math.min(Math.max(cx, ex), Math.max(ex, root.frameSize.width - ex));
            cy = Math.min(Math.max(cy, ey), Math.max(ey, root.frameSize.height - ey));
        }
        const settings = fixture.model.appsettings;
        settings.position = Qt.point(Math.round(cx - fixture.outerproportions.width / 2),
                                     Math.round(cy - fixture.outerproportions.height / 2));
        settings.rotation = rotation;
        fixture.model.appsettings = settings;
    }

    // Lines the movable selection up on one edge or centre of its bounding box: "left",
    // "right", "top", "bottom", "hcenter" or "vcenter".
    function align(edge: string) {
        const movers = root.movableFixtures();
        if (movers.length < 2)
            return;
        const boxes = movers.map(fixture => root.frameBox(fixture));
        const left = Math.min(...boxes.map(b => b.cx - b.ex));
        const right = Math.max(...boxes.map(b => b.cx + b.ex));
        const top = Math.min(...boxes.map(b => b.cy - b.ey));
        const bottom = Math.max(...boxes.map(b => b.cy + b.ey));
        root.beginGesture(root.movableRows());
        for (let i = 0; i < movers.length; ++i) {
            const b = boxes[i];
            let cx = b.cx;
            let cy = b.cy;
            if (edge === "left")
                cx = left + b.ex;
            else if (edge === "right")
                cx = right - b.ex;
            else if (edge === "hcenter")
                cx = (left + right) / 2;
            else if (edge === "top")
                cy = top + b.ey;
            else if (edge === "bottom")
                cy = bottom - b.ey;
            else if (edge === "vcenter")
                cy = (top + bottom) / 2;
            root.place(movers[i], cx, cy, b.ex, b.ey, movers[i].rotation);
        }
        root.endGesture();
    }

    // Even gaps between the movable selection's bounding boxes along one axis; the outermost
    // two stay where they are.
    function distribute(orientation: int) {
        const movers = root.movableFixtures();
        if (movers.length < 3)
            return;
        const horizontal = orientation === Qt.Horizontal;
        const items = movers.map(fixture => ({ fixture: fixture, box: root.frameBox(fixture) }));
        const start = (b) => horizontal ? b.cx - b.ex : b.cy - b.ey;
        const extent = (b) => horizontal ? 2 * b.ex : 2 * b.ey;
        items.sort((a, b) => start(a.box) - start(b.box));
        const first = start(items[0].box);
        const end = Math.max(...items.map(item => start(item.box) + extent(item.box)));
        const used = items.reduce((sum, item) => sum + extent(item.box), 0);
        const gap = (end - first - used) / (items.length - 1);
        root.beginGesture(root.movableRows());
        let cursor = first;
        for (const item of items) {
            const b = item.box;
            const centre = cursor + extent(b) / 2;
            root.place(item.fixture, horizontal ? centre : b.cx, horizontal ? b.cy : centre, b.ex,
                       b.ey, item.fixture.rotation);
            cursor += extent(b) + gap;
        }
        root.endGesture();
    }

    // Turns the movable selection as one piece by 90 degrees (positive: clockwise) about the
    // centre of its bounding box.
    function rotateGroup(degrees: real) {
        const movers = root.movableFixtures();
        if (movers.length < 1)
            return;
        const boxes = movers.map(fixture => root.frameBox(fixture));
        const gx = (Math.min(...boxes.map(b => b.cx - b.ex))
                    + Math.max(...boxes.map(b => b.cx + b.ex))) / 2;
        const gy = (Math.min(...boxes.map(b => b.cy - b.ey))
                    + Math.max(...boxes.map(b => b.cy + b.ey))) / 2;
        const turn = degrees > 0 ? 1 : -1;
        root.beginGesture(root.movableRows());
        for (let i = 0; i < movers.length; ++i) {
            const b = boxes[i];
            // y grows downwards, so a clockwise quarter turn takes (dx, dy) to (-dy, dx).
            const cx = gx - turn * (b.cy - gy);
            const cy = gy + turn * (b.cx - gx);
            let angle = movers[i].rotation + degrees;
            while (angle > 180)
                angle -= 360;
            while (angle <= -180)
                angle += 360;
            root.place(movers[i], cx, cy, b.ey, b.ex, angle);
        }
        root.endGesture();
    }

    // Moves the movable selection by whole video pixels, as one group kept inside the frame;
    // with snapping on, the current fixture (or the first) snaps as a dragged one does.
    // Repeats of a held key add to one undo step.
    function nudge(dx: int, dy: int, repeated: bool) {
        const movers = root.movableFixtures();
        if (movers.length === 0)
            return;
        if (root.frameSize.width > 0) {
            const boxes = movers.map(fixture => root.frameBox(fixture));
            const left = Math.min(...boxes.map(b => b.cx - b.ex));
            const right = Math.max(...boxes.map(b => b.cx + b.ex));
            const top = Math.min(...boxes.map(b => b.cy - b.ey));
            const bottom = Math.max(...boxes.map(b => b.cy + b.ey));
            dx = Math.min(Math.max(dx, Math.ceil(-left)),
                          Math.max(0, Math.floor(root.frameSize.width - right)));
            dy = Math.min(Math.max(dy, Math.ceil(-top)),
                          Math.max(0, Math.floor(root.frameSize.height - bottom)));
        }
        if (dx === 0 && dy === 0)
            return;
        const key = "nudge";
        if (!repeated)
            PlacementHistory.seal();
        const before = PlacementHistory.snapshot(root.movableRows());
        const current = root.fixtureAt(FixtureModel.currentRow);
        const lead = current && movers.includes(current) ? current : movers[0];
        for (const fixture of movers) {
            fixture.x += dx * root.ratioX;
            fixture.y += dy * root.ratioY;
            if (fixture === lead && root.devices && root.devices.snapEnabled)
                root.snap(fixture, Qt.point(dx, dy));
            fixture.writePosition();
        }
        PlacementHistory.record(before, key);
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
        const angle = root.angleAt(scenePosition);
        handled.fixtureRotationStart = handled.rotation;
        if (!handled.selected)
            root.selectOnly(handled.index);
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (!fixture || !fixture.useappsettings)
                continue;
            fixture.fixtureRotationStart = fixture.rotation;
            fixture.startAngle = angle;
        }
        root.beginGesture(root.movableRows());
    }

    function endRotation() {
        root.setEditMode(false);
        root.endGesture();
    }

    // Every selected fixture turns by the pointer's turn; an angle less than 2 degrees from a
    // multiple of 15 snaps to it.
    function moveRotation(handled: StreamFixture, scenePosition: point) {
        if (!handled.useappsettings)
            return;
        let delta = root.angleAt(scenePosition) - handled.startAngle;
        if (delta > 180)
            delta -= 360;
        else if (delta < -180)
            delta += 360;
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (!fixture || !fixture.selected || !fixture.useappsettings)
                continue;
            let angle = fixture.fixtureRotationStart + delta;
            const target = Math.round(angle / 15) * 15;
            if (Math.abs(angle - target) < 2)
                angle = target;
            fixture.writeRotation(angle);
        }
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

            Repeater {
                id: fixtures

                model: root.fixtureModel

                delegate: StreamFixture {
                    id: fixture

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
                    nameShown: fixture.hovered || fixture.index === FixtureModel.currentRow
                               || (fixture.selected && !root.largeSelection)
                    glowShown: fixture.selected
                               && (fixture.index === FixtureModel.currentRow || !root.largeSelection)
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
        function onCurrentChanged() {
            ++root.selectionToken;
        }
    }
    Connections {
        target: FixtureModel.proxyModel

        function onLayoutChanged() {
            ++root.selectionToken;
        }
    }
}
