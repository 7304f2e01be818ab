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

    readonly property alias fixtureCount: fixtures.count
    readonly property alias video: video
    readonly property alias band: band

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
        if (modifiers & Qt.ShiftModifier) {
            const current = root.selection.currentIndex;
            const start = current.valid ? current.row : row;
            const from = Math.min(start, row);
            const to = Math.max(start, row);
            root.selection.clearSelection();
            for (let r = from; r <= to; ++r)
                root.selection.select(root.proxyIndex(r), ItemSelectionModel.Select);
        } else if (modifiers & Qt.ControlModifier) {
            root.selection.select(index, ItemSelectionModel.Toggle);
        } else {
            root.selection.select(index, ItemSelectionModel.ClearAndSelect);
        }
        root.selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
    }

    // Every fixture whose unrotated box touches the band is selected, the others are not; the
    // last touched one in row order is current.
    function selectInBand(area: rect) {
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            const index = root.proxyIndex(row);
            if (!fixture || !index.valid)
                continue;
            const outside = fixture.x + fixture.width < area.x || fixture.x > area.x + area.width
                    || fixture.y + fixture.height < area.y || fixture.y > area.y + area.height;
            if (outside) {
                root.selection.select(index, ItemSelectionModel.Deselect);
            } else {
                root.selection.select(index, ItemSelectionModel.Select);
                root.selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
            }
        }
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
        if (!dragged.selected)
            root.selectOnly(dragged.index);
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
                root.snap(fixture);
            fixture.writePosition();
        }
    }

    function endDrag(dragged: StreamFixture) {
        if (dragged.useappsettings)
            root.setEditMode(false);
    }

    // Puts the first corner of the dragged fixture that comes within the threshold of a corner
    // of another fixture onto that corner.
    function snap(dragged: StreamFixture) {
        const mine = dragged.corners(root);
        for (let row = 0; row < fixtures.count; ++row) {
            const other = root.fixtureAt(row);
            if (!other || other === dragged)
                continue;
            const theirs = other.corners(root);
            for (const a of mine) {
                for (const b of theirs) {
                    if (Math.hypot(b.x - a.x, b.y - a.y) < dragged.snapThreshold) {
                        dragged.x += b.x - a.x;
                        dragged.y += b.y - a.y;
                        return;
                    }
                }
            }
        }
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
        const angle = root.angleAt(scenePosition);
        handled.fixtureRotationStart = handled.reportedrotation;
        if (!handled.selected)
            root.selectOnly(handled.index);
        for (let row = 0; row < fixtures.count; ++row) {
            const fixture = root.fixtureAt(row);
            if (!fixture || !fixture.useappsettings)
                continue;
            fixture.fixtureRotationStart = fixture.reportedrotation;
            fixture.startAngle = angle;
        }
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

    Item {
        id: preview

        objectName: "preview"
        anchors.fill: parent
        anchors.margins: root.border.width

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

        VideoOutput {
            id: video

            objectName: "video"
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
            Component.onCompleted: StreamHandler.sink = video.videoSink
        }

        GC.Text {
            objectName: "sourceLabel"
            anchors.left: parent.left
            anchors.top: parent.top
            text: StreamHandler.isSecondary ? qsTr(" Secondary") : qsTr(" Primary")
            font.pixelSize: 20
            color: StreamTheme.theme.active
        }

        Column {
            anchors.right: parent.right
            anchors.top: parent.top

            GC.Text {
                objectName: "frameSizeLabel"
                anchors.right: parent.right
                horizontalAlignment: Text.AlignRight
                text: root.frameSize.width < 0 ? "0x0"
                                               : root.frameSize.width + "x" + root.frameSize.height
                font.pixelSize: 20
                color: StreamTheme.theme.active
            }
            GC.Text {
                objectName: "fpsLabel"
                anchors.right: parent.right
                horizontalAlignment: Text.AlignRight
                text: StreamHandler.fps.toFixed(1) + qsTr(" FPS")
                font.pixelSize: 20
                color: StreamTheme.theme.active
            }
        }

        // A tap on the empty preview clears the selection; a drag draws the rubber band.
        TapHandler {
            objectName: "previewTap"
            onTapped: (eventPoint, button) => root.selection.clear()
        }
        DragHandler {
            id: bandDrag

            target: null
            cursorShape: Qt.CrossCursor
            onCentroidChanged: {
                if (bandDrag.active)
                    root.selectInBand(root.spanned(bandDrag.centroid.pressPosition,
                                                   bandDrag.centroid.position));
            }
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
                tooltipSpace: preview
                onTapped: (modifiers) => root.clickFixture(fixture.index, modifiers)
                onDragStarted: root.startDrag(fixture)
                onDragMoved: (translation) => root.moveDrag(fixture, translation)
                onDragEnded: root.endDrag(fixture)
                onRotationStarted: (scenePosition) => root.startRotation(fixture, scenePosition)
                onRotationMoved: (scenePosition) => root.moveRotation(fixture, scenePosition)
                onRotationEnded: root.setEditMode(false)
            }
        }

        Rectangle {
            id: band

            readonly property rect area: root.spanned(bandDrag.centroid.pressPosition,
                                                      bandDrag.centroid.position)

            objectName: "rubberBand"
            x: band.area.x
            y: band.area.y
            width: band.area.width
            height: band.area.height
            z: 200
            visible: bandDrag.active
            color: Qt.alpha(StreamTheme.theme.active, 0.2)
            border.width: 1
            border.color: StreamTheme.theme.active
        }
    }

    Connections {
        target: root.selection

        function onSelectionChanged() {
            ++root.selectionToken;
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
