import QtQuick
import QtTest
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0
import tezmodels.PlacementHistory 1.0
import tezmodules.StreamHandler 1.0

// The stream view over the real fixture stack, fed with fixture events on the bus and driven
// with synthetic mouse events. The preview is 640 x 360 and so is the frame: one video pixel
// is one view pixel, and the preview starts 5 pixels into the view.
Item {
    id: root

    width: 650
    height: 370

    Component {
        id: viewComponent

        StreamView {
            width: 650
            height: 370
            fixtureModel: FixtureModel.proxyModel
        }
    }

    TestCase {
        id: test

        property StreamView view

        function init() {
            FixtureModel.selectionModel.clear();
            FixtureFeed.clear(FixtureModel.sourceModel);
            FixtureModel.proxyModel.sort(-1);
            FixtureModel.sourceModel.snapEnabled = false;
            FixtureModel.sourceModel.editModeEnabled = false;
            PlacementHistory.clear();
            test.view = createTemporaryObject(viewComponent, root);
            verify(test.view);
        }

        function showVideo() {
            FixtureFeed.showFrame(640, 360);
            tryCompare(test.view.contentRect, "width", 640);
            compare(test.view.ratioX, 1);
            compare(test.view.ratioY, 1);
        }

        // Fixtures 1, 2, ... in rows 0, 1, ..., each 62 x 44 view pixels.
        function addFixtures(reports) {
            for (let i = 0; i < reports.length; ++i)
                FixtureFeed.add(i + 1, reports[i]);
            tryCompare(test.view, "fixtureCount", reports.length);
            // The model tells the views of reports a few times a second: wait for the last.
            for (let i = 0; i < reports.length; ++i) {
                const name = reports[i].name ?? "Fixture " + (i + 1);
                tryVerify(() => test.view.fixtureAt(i) && test.view.fixtureAt(i).name === name,
                          2000, name);
            }
        }

        function fixture(row) {
            const item = test.view.fixtureAt(row);
            verify(item, "fixture of row " + row);
            return item;
        }

        function device(row) {
            return FixtureModel.sourceModel.get(row);
        }

        function selectedRows() {
            const rows = [];
            for (let row = 0; row < FixtureModel.proxyModel.rowCount(); ++row) {
                if (FixtureModel.selectionModel.isSelected(FixtureModel.proxyModel.index(row, 0)))
                    rows.push(row);
            }
            return rows;
        }

        function clickFixture(row, modifiers) {
            const item = test.fixture(row);
            mouseClick(item, item.width / 2, item.height / 2, Qt.LeftButton, modifiers);
        }

        // Press at from (in item's coordinates), move by dx, dy in steps, release. The moves
        // are given in the view's coordinates, as the item moves under the pointer.
        function dragBy(item, fromX, fromY, dx, dy) {
            const start = item.mapToItem(test.view, fromX, fromY);
            mousePress(item, fromX, fromY);
            const steps = 10;
            for (let step = 1; step <= steps; ++step)
                mouseMove(test.view, start.x + dx * step / steps, start.y + dy * step / steps, 5,
                          Qt.LeftButton);
            mouseRelease(test.view, start.x + dx, start.y + dy);
        }

        // The rotation handles exist while the pointer is near the fixture: it goes to the
        // corner first, as a hand does.
        function handle(item, corner) {
            mouseMove(item, corner % 2 === 1 ? item.width : 0, corner >= 2 ? item.height : 0);
            tryVerify(() => findChild(item, "rotationHandle" + corner), 2000, "handle " + corner);
            return findChild(item, "rotationHandle" + corner);
        }

        function selectRows(rows) {
            for (const row of rows)
                FixtureModel.selectionModel.select(FixtureModel.proxyModel.index(row, 0),
                                                   0x0002 /* Select */);
        }

        function test_noVideo() {
            test.addFixtures([{ x: 100, y: 50 }]);
            const placeholder = findChild(test.view, "placeholder");
            verify(placeholder.visible);
            compare(findChild(test.view, "frameSizeLabel").text, "0x0");
            compare(test.view.ratioX, 1);
            compare(test.view.ratioY, 1);
            compare(test.fixture(0).width, 62);
            compare(test.fixture(0).height, 44);

            test.showVideo();
            verify(!placeholder.visible);
            compare(findChild(test.view, "frameSizeLabel").text, "640x360");
        }

        function test_clicks() {
            test.showVideo();
            const reports = [];
            for (let i = 0; i < 6; ++i)
                reports.push({ x: 10 + i * 100, y: 100 });
            test.addFixtures(reports);

            test.clickFixture(1, Qt.NoModifier);
            compare(test.selectedRows(), [1]);
            compare(FixtureModel.currentRow, 1);
            verify(FixtureModel.sourceModel.editModeEnabled);
            verify(test.fixture(1).selected);
            verify(!test.fixture(0).selected);

            test.clickFixture(5, Qt.NoModifier);
            test.clickFixture(2, Qt.ShiftModifier);
            compare(test.selectedRows(), [2, 3, 4, 5]);
            compare(FixtureModel.currentRow, 2);

            test.clickFixture(3, Qt.ControlModifier);
            compare(test.selectedRows(), [2, 4, 5]);
            compare(FixtureModel.currentRow, 3);
            test.clickFixture(3, Qt.ControlModifier);
            compare(test.selectedRows(), [2, 3, 4, 5]);

            // The empty preview below the fixtures.
            mouseClick(test.view, 300, 300);
            compare(test.selectedRows(), []);
            compare(FixtureModel.currentRow, -1);
            verify(!test.fixture(2).selected);
        }

        function test_shiftClickWithoutCurrentSelectsFromItself() {
            test.showVideo();
            test.addFixtures([{ x: 10, y: 100 }, { x: 110, y: 100 }]);
            test.clickFixture(1, Qt.ShiftModifier);
            compare(test.selectedRows(), [1]);
            compare(FixtureModel.currentRow, 1);
        }

        function test_rubberBandTouchingTheUnrotatedBox() {
            test.showVideo();
            // Turned by 45 degrees, the outline leaves the corners of its unrotated box free.
            test.addFixtures([{ x: 100, y: 100, rotation: 45 }, { x: 400, y: 100 },
                              { x: 250, y: 250 }]);
            test.selectRows([1]);
            compare(test.selectedRows(), [1]);

            // From the empty top-left to the unrotated box's top-left corner (preview 100, 100;
            // the preview starts at 5, 5 in the view).
            const band = findChild(test.view, "rubberBand");
            mousePress(test.view, 20, 20);
            for (let step = 1; step <= 10; ++step)
                mouseMove(test.view, 20 + 8.5 * step, 20 + 8.5 * step, 5, Qt.LeftButton);
            verify(band.visible);
            compare(band.x, 15);
            compare(band.width, 85);
            compare(test.selectedRows(), [0]);
            compare(FixtureModel.currentRow, 0);
            verify(!test.fixture(0).contains(test.fixture(0).mapFromItem(test.view, 106, 106)),
                   "the band's corner lies outside the rotated outline");

            // Over the third fixture too; the last touched row is current.
            for (let step = 1; step <= 10; ++step)
                mouseMove(test.view, 105 + 16 * step, 105 + 16 * step, 5, Qt.LeftButton);
            mouseRelease(test.view, 265, 265);
            compare(test.selectedRows(), [0, 2]);
            compare(FixtureModel.currentRow, 2);
            verify(!band.visible);
        }

        // The outlines of a dragged group are where the pointer puts them at every move, before
        // the placements are written; at the release the placements are where they were shown.
        function test_groupOutlinesFollowThePointerAtOnce() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 300, y: 100 }]);
            test.selectRows([0, 1]);
            const first = test.fixture(0);
            const second = test.fixture(1);
            const startX = [first.x, second.x];
            const from = first.mapToItem(test.view, first.width / 2, first.height / 2);
            mousePress(first, first.width / 2, first.height / 2);
            for (let step = 1; step <= 5; ++step)
                mouseMove(test.view, from.x + 10 * step, from.y, 0, Qt.LeftButton);
            const moved = first.x - startX[0];
            verify(moved > 30, "moved " + moved);
            compare(second.x - startX[1], moved);
            mouseRelease(test.view, from.x + 50, from.y);
            const written = test.device(0).appSettings.position.x;
            compare(test.device(1).appSettings.position.x - 300, written - 100);
            compare(first.x - startX[0], written - 100);
            compare(second.x - startX[1], written - 100);
        }

        function test_groupDragStopsAtTheLeftEdge_data() {
            return [{ tag: "leftmost dragged", row: 0 }, { tag: "turned one dragged", row: 1 },
                    { tag: "rightmost dragged", row: 2 }];
        }

        function test_groupDragStopsAtTheLeftEdge(data) {
            test.showVideo();
            // The turned one reaches furthest left: its rotated outline starts 6.85 pixels left
            // of its unrotated box.
            test.addFixtures([{ x: 180, y: 40 }, { x: 160, y: 150, rotation: 30 },
                              { x: 300, y: 60 }]);
            test.selectRows([0, 1, 2]);
            const turned = test.fixture(1);
            const leftmost = turned.x - turned.overhang(true);
            fuzzyCompare(leftmost, 160 - (62 * Math.cos(Math.PI / 6) + 22 - 62) / 2, 0.01);
            const startX = [test.fixture(0).x, test.fixture(1).x, test.fixture(2).x];

            const dragged = test.fixture(data.row);
            test.dragBy(dragged, dragged.width / 2, dragged.height / 2, -400, 0);

            // Each outline stays where its written, whole-pixel position puts it.
            for (let row = 0; row < 3; ++row) {
                const written = Math.round(startX[row] - leftmost);
                compare(test.device(row).appSettings.position.x, written);
                fuzzyCompare(test.fixture(row).x, Math.max(written, test.fixture(row).overhang(true)),
                             0.01);
            }
            verify(test.selectedRows().length === 3);
            verify(!FixtureModel.sourceModel.editModeEnabled);
        }

        function test_snapsToTheNearCorner() {
            test.showVideo();
            FixtureModel.sourceModel.snapEnabled = true;
            test.addFixtures([{ x: 100, y: 100 }, { x: 200, y: 105 }]);
            // 30 to the right puts the top-right corner at (192, 100), 8 and 5 pixels from the
            // other's top-left corner.
            const dragged = test.fixture(0);
            test.dragBy(dragged, 31, 22, 30, 0);
            compare(dragged.x, 138);
            compare(dragged.y, 105);
            compare(test.device(0).appSettings.position, Qt.point(138, 105));
            compare(test.device(1).appSettings.position, Qt.point(0, 0));

            FixtureModel.sourceModel.snapEnabled = false;
            test.dragBy(dragged, 31, 22, -20, 0);
            compare(test.device(0).appSettings.position, Qt.point(118, 105));
        }

        // A group moves by the dragged fixture's snap: fixture 0's right edge comes 8 pixels
        // short of fixture 2's left edge and 3 below its top, and both selected ones shift by
        // (8, -3).
        function test_groupMovesByTheDraggedFixturesSnap() {
            test.showVideo();
            FixtureModel.sourceModel.snapEnabled = true;
            test.addFixtures([{ x: 100, y: 100 }, { x: 100, y: 200 }, { x: 300, y: 100 }]);
            test.selectRows([0, 1]);
            test.dragBy(test.fixture(0), 31, 22, 130, 3);
            compare(test.device(0).appSettings.position, Qt.point(238, 100));
            compare(test.device(1).appSettings.position, Qt.point(238, 200));
            compare(test.device(2).appSettings.position, Qt.point(0, 0));
            compare(PlacementHistory.position, 1);
            FixtureModel.sourceModel.snapEnabled = false;
        }

        // An idle fixture has no handles; they are made as the pointer comes near a corner,
        // before it is on the outline, and go when it leaves.
        function test_handlesAppearNearACorner() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 60 }]);
            mouseMove(test.view, 600, 340);
            const item = test.fixture(0);
            tryVerify(() => !findChild(item, "rotationHandle0"));
            mouseMove(item, -item.handleHitSize / 2 + 2, -item.handleHitSize / 2 + 2);
            tryVerify(() => findChild(item, "rotationHandle0"));
            mouseMove(test.view, 600, 340);
            tryVerify(() => !findChild(item, "rotationHandle0"));
        }

        function test_rotationSnapsNearMultiplesOf15_data() {
            return [{ tag: "42", turn: 42, written: 42, exact: false },
                    { tag: "43.5", turn: 43.5, written: 45, exact: true },
                    { tag: "46.5", turn: 46.5, written: 45, exact: true },
                    { tag: "-13.5", turn: -13.5, written: -15, exact: true }];
        }

        function test_rotationSnapsNearMultiplesOf15(data) {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 60 }, { x: 400, y: 250 }]);
            const item = test.fixture(0);
            const handle = test.handle(item, 0);
            verify(handle);
            // The handle sits on the top-left corner; turns are measured about the view's
            // centre.
            const press = handle.mapToItem(test.view, handle.width / 2, handle.height / 2);
            const cx = test.view.width / 2;
            const cy = test.view.height / 2;
            const radius = Math.hypot(press.x - cx, press.y - cy);
            const start = Math.atan2(press.y - cy, press.x - cx);
            mousePress(handle, handle.width / 2, handle.height / 2);
            const steps = 12;
            for (let step = 1; step <= steps; ++step) {
                const angle = start + data.turn * Math.PI / 180 * step / steps;
                mouseMove(test.view, cx + radius * Math.cos(angle), cy + radius * Math.sin(angle),
                          5, Qt.LeftButton);
            }
            const end = start + data.turn * Math.PI / 180;
            mouseRelease(test.view, cx + radius * Math.cos(end), cy + radius * Math.sin(end));

            const written = test.device(0).appSettings.rotation;
            if (data.exact)
                compare(written, data.written);
            else
                fuzzyCompare(written, data.written, 0.3);
            compare(test.selectedRows(), [0]);
            compare(test.device(1).appSettings.rotation, 0);
            verify(!FixtureModel.sourceModel.editModeEnabled);
        }

        function test_rotatesTheSelectedGroup() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 60, rotation: 10 }, { x: 400, y: 250, rotation: 90 },
                              { x: 400, y: 60 }]);
            test.selectRows([0, 1]);
            const handle = test.handle(test.fixture(0), 0);
            const press = handle.mapToItem(test.view, handle.width / 2, handle.height / 2);
            const cx = test.view.width / 2;
            const cy = test.view.height / 2;
            const radius = Math.hypot(press.x - cx, press.y - cy);
            const start = Math.atan2(press.y - cy, press.x - cx);
            mousePress(handle, handle.width / 2, handle.height / 2);
            for (let step = 1; step <= 10; ++step) {
                const angle = start - 23.5 * Math.PI / 180 * step / 10;
                mouseMove(test.view, cx + radius * Math.cos(angle), cy + radius * Math.sin(angle),
                          5, Qt.LeftButton);
            }
            mouseRelease(test.view, cx + radius * Math.cos(start - 23.5 * Math.PI / 180),
                         cy + radius * Math.sin(start - 23.5 * Math.PI / 180));
            // 10 - 23.5 is 1.5 from -15; 90 - 23.5 is not near a multiple of 15.
            compare(test.device(0).appSettings.rotation, -15);
            fuzzyCompare(test.device(1).appSettings.rotation, 66.5, 0.3);
            compare(test.device(2).appSettings.rotation, 0);
        }

        function test_consoleFixtureCanBeSelectedButNotMoved() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100, useAppSettings: false }, { x: 300, y: 100 }]);
            const item = test.fixture(0);
            const startX = item.x;
            test.dragBy(item, 31, 22, 60, 20);
            compare(item.x, startX);
            compare(test.device(0).appSettings.position, Qt.point(0, 0));
            compare(test.selectedRows(), [0]);

            const handle = test.handle(item, 3);
            mousePress(handle, handle.width / 2, handle.height / 2);
            for (let step = 1; step <= 10; ++step)
                mouseMove(handle, handle.width / 2 + 3 * step, handle.height / 2 + 8 * step, 5,
                          Qt.LeftButton);
            mouseRelease(handle, handle.width / 2 + 30, handle.height / 2 + 80);
            compare(test.device(0).appSettings.rotation, 0);

            FixtureModel.selectionModel.clear();
            test.clickFixture(0, Qt.NoModifier);
            compare(test.selectedRows(), [0]);
        }

        function test_offlineFixtureCoversItsRegion() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 300, y: 100 }]);
            FixtureFeed.offline(2);
            const offline = findChild(test.fixture(1), "fill");
            tryCompare(offline.color, "a", 1.0);
            fuzzyCompare(findChild(test.fixture(0), "fill").color.a, 0.1, 0.01);
            mouseMove(test.fixture(1), 31, 22);
            tryCompare(offline.color, "a", 0);
        }

        // An offline fixture is drawn with a dashed outline; moved, it stays where it was put,
        // which is where it will be placed when it comes back.
        function test_offlineFixtureIsDashedAndMovable() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 300, y: 100 }]);
            FixtureFeed.offline(2);
            const item = test.fixture(1);
            tryVerify(() => findChild(item, "absentOutline"));
            verify(findChild(item, "absentOutline").visible);
            compare(findChild(item, "fill").border.width, 0);
            verify(!findChild(test.fixture(0), "absentOutline"));
            verify(findChild(test.fixture(0), "fill").border.width >= 2);

            test.dragBy(item, 31, 22, 40, 30);
            compare(test.device(1).appSettings.position, Qt.point(340, 130));
            compare(test.device(1).coordinates, Qt.point(340, 130));
            compare(item.x, test.view.contentRect.x + 340);
        }

        function position(row) {
            return test.device(row).appSettings.position;
        }

        // The frame point under the pointer stays under it; the zoom runs from fit to 8x.
        function test_wheelZoomsAboutThePointer() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 50 }]);
            const stage = test.view.stage;
            const at = Qt.point(200, 120); // in the view; the preview starts at 5, 5
            const before = Qt.point((at.x - 5 - stage.x) / stage.width,
                                    (at.y - 5 - stage.y) / stage.height);
            mouseWheel(test.view, at.x, at.y, 0, 120);
            fuzzyCompare(test.view.zoom, Math.pow(2, 0.25), 1e-6);
            fuzzyCompare((at.x - 5 - stage.x) / stage.width, before.x, 1e-6);
            fuzzyCompare((at.y - 5 - stage.y) / stage.height, before.y, 1e-6);
            fuzzyCompare(test.fixture(0).width, 62 * test.view.zoom, 1e-6);
            compare(findChild(test.view, "zoomLabel").text, "119 %");
            // The fixture keeps its place on the frame.
            fuzzyCompare(test.fixture(0).x, 100 * test.view.ratioX, 1e-6);

            for (let notch = 0; notch < 20; ++notch)
                mouseWheel(test.view, at.x, at.y, 0, 120);
            compare(test.view.zoom, 8);
            for (let notch = 0; notch < 20; ++notch)
                mouseWheel(test.view, at.x, at.y, 0, -120);
            compare(test.view.zoom, 1);
            compare(stage.x, 0);
            compare(stage.y, 0);
        }

        function test_panStaysOnTheFrameAndFitReturns() {
            test.showVideo();
            test.view.zoomAt(Qt.point(320, 180), 4);
            const stage = test.view.stage;
            fuzzyCompare(stage.x, 320 - 4 * 320, 1e-6);
            const startX = stage.x;
            const startY = stage.y;
            // Middle button: 50 left, 30 down.
            mousePress(test.view, 300, 200, Qt.MiddleButton);
            for (let step = 1; step <= 10; ++step)
                mouseMove(test.view, 300 - 5 * step, 200 + 3 * step, 5, Qt.MiddleButton);
            mouseRelease(test.view, 250, 230, Qt.MiddleButton);
            fuzzyCompare(stage.x, startX - 50 + 6 /* the drag threshold */, 7);
            verify(stage.y > startY);
            // No further than the frame's edge.
            test.view.panBy(10000, 10000);
            compare(stage.x, 0);
            compare(stage.y, 0);
            test.view.panBy(-100000, -100000);
            compare(stage.x, 640 - stage.width);
            compare(stage.y, 360 - stage.height);

            // Space and a left drag pan as well, and do not draw a band.
            test.view.forceActiveFocus();
            keyPress(Qt.Key_Space);
            mousePress(test.view, 300, 200);
            for (let step = 1; step <= 10; ++step)
                mouseMove(test.view, 300 + 5 * step, 200, 5, Qt.LeftButton);
            verify(!findChild(test.view, "rubberBand").visible);
            mouseRelease(test.view, 350, 200);
            keyRelease(Qt.Key_Space);
            verify(stage.x > 640 - stage.width);

            mouseClick(findChild(test.view, "fitButton"));
            compare(test.view.zoom, 1);
            compare(stage.x, 0);
            compare(stage.y, 0);
            test.view.zoomAt(Qt.point(0, 0), 3);
            test.view.actions.fit.trigger();
            compare(test.view.zoom, 1);
        }

        function test_onScreenSizesAtEveryZoom_data() {
            return [{ tag: "fit", zoom: 1 }, { tag: "2x", zoom: 2 }, { tag: "8x", zoom: 8 }];
        }

        // A 1920 x 1080 frame in a 640 x 360 preview: a 62 x 44 outline is 21 x 15 pixels at fit.
        function test_onScreenSizesAtEveryZoom(data) {
            FixtureFeed.showFrame(1920, 1080);
            tryCompare(test.view.contentRect, "width", 640);
            test.addFixtures([{ x: 300, y: 300 }, { x: 420, y: 300 }]);
            test.view.zoomAt(Qt.point(110, 110), data.zoom);
            test.selectRows([0]);
            const item = test.fixture(0);
            fuzzyCompare(item.width, 62 * data.zoom / 3, 1e-6);
            const handle = test.handle(item, 3);
            verify(handle.size >= 8);
            verify(handle.width >= 16 && handle.height >= 16);
            verify(handle.size >= 8 * data.zoom / 3 - 1e-6, "grows with the zoom");
            const glow = findChild(item, "glow");
            verify(glow.visible);
            verify(glow.highlightBlur <= 6 && glow.highlightSpread <= 2);
            verify(glow.strokeLeft >= 2);
            verify(findChild(item, "fill").border.width >= 2);
            const marker = findChild(item, "marker");
            verify(marker.width >= 4 || marker.width === marker.parent.width / 2);
            // A press just outside a small outline still takes it.
            if (item.height < 16) {
                verify(item.hitMargin > 0);
                FixtureModel.selectionModel.clear();
                mouseClick(item, item.width / 2, -item.hitMargin / 2);
                compare(test.selectedRows(), [0]);
            }
        }

        function test_nameLabelStaysInsideTheView_data() {
            return [{ tag: "left edge", x: 0, y: 150 }, { tag: "top edge", x: 300, y: 0 },
                    { tag: "right edge", x: 578, y: 150 }];
        }

        function test_nameLabelStaysInsideTheView(data) {
            test.showVideo();
            test.addFixtures([{ x: data.x, y: data.y, name: "A fixture with a long name" }]);
            test.selectRows([0]);
            const label = findChild(test.view, "tooltip");
            verify(label);
            tryCompare(label, "visible", true);
            const box = label.box;
            verify(label.x >= 0 && label.x + label.width <= test.view.preview.width);
            verify(label.y >= 0 && label.y + label.height <= test.view.preview.height);
            // Beside the outline: touching its box from above or below, within a few pixels.
            verify(label.y + label.height <= box.y || label.y >= box.y + box.height);
            verify(Math.min(Math.abs(box.y - (label.y + label.height)),
                            Math.abs(label.y - (box.y + box.height))) <= 6);
            // A click elsewhere does not take it away.
            mouseClick(test.view, 320, 340, Qt.RightButton);
            keyClick(Qt.Key_Escape);
            verify(label.visible);
        }

        function test_arrowKeysMoveTheSelection_data() {
            return [
                { tag: "right", key: Qt.Key_Right, modifiers: Qt.NoModifier, dx: 1, dy: 0 },
                { tag: "shift left", key: Qt.Key_Left, modifiers: Qt.ShiftModifier, dx: -10, dy: 0 },
                { tag: "up", key: Qt.Key_Up, modifiers: Qt.NoModifier, dx: 0, dy: -1 },
                { tag: "shift down", key: Qt.Key_Down, modifiers: Qt.ShiftModifier, dx: 0, dy: 10 }
            ];
        }

        function test_arrowKeysMoveTheSelection(data) {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 500, y: 100 }]);
            test.clickFixture(0, Qt.NoModifier);
            test.clickFixture(1, Qt.ControlModifier);
            // The positions the fixtures are shown at are the ones a nudge starts from.
            keyClick(data.key, data.modifiers);
            compare(test.position(0), Qt.point(100 + data.dx, 100 + data.dy));
            compare(test.position(1), Qt.point(300 + data.dx, 100 + data.dy));
            compare(test.position(2), Qt.point(0, 0), "not selected");
            fuzzyCompare(test.fixture(0).x, 100 + data.dx, 1e-6);
            compare(PlacementHistory.position, 1);
        }

        function test_arrowKeysStopAtTheFrameEdge() {
            test.showVideo();
            test.addFixtures([{ x: 4, y: 100 }, { x: 50, y: 100 }]);
            test.selectRows([0, 1]);
            test.view.forceActiveFocus();
            keyClick(Qt.Key_Left, Qt.ShiftModifier);
            compare(test.position(0), Qt.point(0, 100));
            compare(test.position(1), Qt.point(46, 100), "the group keeps its shape");
            keyClick(Qt.Key_Left);
            compare(test.position(0), Qt.point(0, 100));
            compare(PlacementHistory.position, 1, "a move that moves nothing is no step");
        }

        // With snapping on, a key move snaps the current fixture as a drag does, towards a
        // corner but never back onto one it leaves.
        function test_arrowKeysSnap() {
            test.showVideo();
            FixtureModel.sourceModel.snapEnabled = true;
            // Fixture 0's top-right corner is 20 pixels left of fixture 1's top-left corner.
            test.addFixtures([{ x: 100, y: 100 }, { x: 182, y: 100 }]);
            test.clickFixture(0, Qt.NoModifier);
            keyClick(Qt.Key_Right);
            compare(test.position(0), Qt.point(120, 100));
            keyClick(Qt.Key_Left);
            compare(test.position(0), Qt.point(119, 100));
            keyClick(Qt.Key_Left);
            compare(test.position(0), Qt.point(118, 100));

            FixtureModel.sourceModel.snapEnabled = false;
            keyClick(Qt.Key_Right);
            compare(test.position(0), Qt.point(119, 100));
        }

        // 0 at (100, 40), 1 at (300, 100), 2 turned by 90 degrees at (220, 200): its rotated
        // box spans 229 to 273 across and 191 to 253 down.
        function alignmentFixtures() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 40 }, { x: 300, y: 100 }, { x: 220, y: 200, rotation: 90 },
                              { x: 500, y: 300 }]);
            test.selectRows([0, 1, 2]);
        }

        function test_alignAndDistribute_data() {
            return [
                { tag: "left", run: v => v.align("left"),
                  expected: [[100, 40], [100, 100], [91, 200]] },
                { tag: "right", run: v => v.align("right"),
                  expected: [[300, 40], [300, 100], [309, 200]] },
                { tag: "top", run: v => v.align("top"),
                  expected: [[100, 40], [300, 40], [220, 49]] },
                { tag: "bottom", run: v => v.align("bottom"),
                  expected: [[100, 209], [300, 209], [220, 200]] },
                { tag: "horizontal centres", run: v => v.align("hcenter"),
                  expected: [[200, 40], [200, 100], [200, 200]] },
                // The centre line is at 146.5; whole pixels round up.
                { tag: "vertical centres", run: v => v.align("vcenter"),
                  expected: [[100, 125], [300, 125], [220, 125]] },
                // Boxes 100-162, 229-273, 300-362 across: the gaps of 67 and 27 become 47 each.
                { tag: "distribute across", run: v => v.distribute(Qt.Horizontal),
                  expected: [[100, 40], [300, 100], [200, 200]] },
                // Boxes 40-84, 100-144, 191-253 down: gaps of 31.5 each.
                { tag: "distribute down", run: v => v.distribute(Qt.Vertical),
                  expected: [[100, 40], [300, 116], [220, 200]] }
            ];
        }

        function test_alignAndDistribute(data) {
            test.alignmentFixtures();
            data.run(test.view);
            for (let row = 0; row < 3; ++row)
                compare(test.position(row), Qt.point(data.expected[row][0], data.expected[row][1]),
                        "row " + row);
            compare(test.position(3), Qt.point(0, 0), "not selected");
            compare(PlacementHistory.position, 1, "one step");
        }

        // A right click on a fixture outside the selection makes it the selection, for the menu.
        function test_contextMenuActsOnTheFixtureUnderThePointer() {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 300, y: 100 }]);
            test.selectRows([0]);
            const item = test.fixture(1);
            mouseClick(item, item.width / 2, item.height / 2, Qt.RightButton);
            compare(test.selectedRows(), [1]);
            keyClick(Qt.Key_Escape);
            test.selectRows([0]);
            mouseClick(item, item.width / 2, item.height / 2, Qt.RightButton);
            compare(test.selectedRows(), [0, 1], "a selected one keeps the selection");
            keyClick(Qt.Key_Escape);
        }

        function test_quarterTurnOfTheGroup() {
            test.showVideo();
            // Two upright fixtures side by side: centres (131, 182) and (331, 182), group centre
            // (231, 182).
            test.addFixtures([{ x: 100, y: 160 }, { x: 300, y: 160 }]);
            test.selectRows([0, 1]);
            test.view.rotateGroup(90);
            // Clockwise the centres go to (231, 82) and (231, 282).
            compare(test.device(0).appSettings.rotation, 90);
            compare(test.device(1).appSettings.rotation, 90);
            compare(test.position(0), Qt.point(200, 60));
            compare(test.position(1), Qt.point(200, 260));
            test.view.rotateGroup(-90);
            compare(test.device(0).appSettings.rotation, 0);
            compare(test.position(0), Qt.point(100, 160));
            compare(test.position(1), Qt.point(300, 160));
        }

        function test_undoAndRedoEveryGesture_data() {
            return [
                { tag: "drag", gesture: () => test.dragBy(test.fixture(0), 31, 22, 40, 10) },
                { tag: "rotate", gesture: () => {
                    const handle = test.handle(test.fixture(0), 3);
                    mousePress(handle, handle.width / 2, handle.height / 2);
                    for (let step = 1; step <= 10; ++step)
                        mouseMove(handle, handle.width / 2 + 4 * step, handle.height / 2 - 6 * step,
                                  5, Qt.LeftButton);
                    mouseRelease(handle, handle.width / 2 + 40, handle.height / 2 - 60);
                } },
                // A press, then the repeats of the held key.
                { tag: "held arrow key", gesture: () => {
                    test.view.forceActiveFocus();
                    keyClick(Qt.Key_Right);
                    for (let i = 0; i < 4; ++i)
                        test.view.nudge(1, 0, true);
                } },
                { tag: "align", gesture: () => test.view.align("top") },
                { tag: "distribute", gesture: () => test.view.distribute(Qt.Horizontal) },
                { tag: "quarter turn", gesture: () => test.view.rotateGroup(90) }
            ];
        }

        function requests() {
            return [0, 1, 2].map(row => {
                const settings = test.device(row).appSettings;
                return { x: settings.position.x, y: settings.position.y,
                         rotation: settings.rotation, zoom: settings.zoom };
            });
        }

        function test_undoAndRedoEveryGesture(data) {
            test.showVideo();
            test.addFixtures([{ x: 100, y: 100 }, { x: 200, y: 60 }, { x: 400, y: 150 }]);
            test.selectRows([0, 1, 2]);
            FixtureModel.selectionModel.setCurrentIndex(FixtureModel.proxyModel.index(0, 0),
                                                        0x0000 /* NoUpdate */);
            // A first move, so that there is a step below the one under test.
            test.view.nudge(1, 0, false);
            compare(PlacementHistory.position, 1);
            const start = test.requests();

            data.gesture();
            compare(PlacementHistory.position, 2, "one step for the gesture");
            const after = test.requests();
            verify(JSON.stringify(after) !== JSON.stringify(start), "the gesture moved");

            test.view.actions.undo.trigger();
            compare(PlacementHistory.position, 1);
            compare(test.requests(), start);
            test.view.actions.redo.trigger();
            compare(test.requests(), after);
            // Undone down to the first move, and a new gesture drops what could be redone.
            PlacementHistory.undo();
            PlacementHistory.undo();
            compare(test.position(0), Qt.point(0, 0));
            verify(!PlacementHistory.canUndo);
            test.view.nudge(0, 1, false);
            verify(!PlacementHistory.canRedo);
        }

        function test_historyHoldsMoreThanAHundredSteps() {
            test.showVideo();
            test.addFixtures([{ x: 10, y: 10 }]);
            test.selectRows([0]);
            for (let i = 0; i < 150; ++i)
                test.view.nudge(1, 0, false);
            compare(test.position(0), Qt.point(160, 10));
            for (let i = 0; i < 120; ++i)
                PlacementHistory.undo();
            compare(test.position(0), Qt.point(40, 10));
        }

        // Beyond twelve selected fixtures only the current one glows and shows its name; a
        // fixture never glows for a moment on the way into or out of a large selection (each
        // glow is four shader effects, made and dropped: hundreds of them stall the preview).
        function test_largeSelectionGlowsOnlyTheCurrent() {
            test.showVideo();
            const reports = [];
            for (let i = 0; i < 14; ++i)
                reports.push({ x: (i % 7) * 85, y: Math.floor(i / 7) * 80 });
            test.addFixtures(reports);
            // A fixture's glow is made with its selection; it shows only where the view wants it.
            const glows = (row) => {
                const glow = findChild(test.fixture(row), "glow");
                return glow !== null && glow.visible && glow.highlighted;
            };
            FixtureModel.selectRows([0], 0);
            verify(glows(0));
            const untouched = signalSpy.createObject(test,
                                                     { target: test.fixture(5),
                                                       signalName: "glowShownChanged" });

            FixtureModel.selectRows([...Array(14).keys()], 0);
            verify(glows(0));
            verify(test.fixture(0).nameShown);
            verify(test.fixture(5).selected);
            verify(!glows(5));
            verify(!test.fixture(5).nameShown);
            compare(untouched.count, 0);

            FixtureModel.selectRows([4, 6], 6);
            verify(glows(4) && glows(6));
            verify(!glows(0));
            compare(untouched.count, 0);
            untouched.destroy();
        }

        name: "StreamView"
        when: windowShown
    }

    Component {
        id: signalSpy

        SignalSpy {}
    }
}
