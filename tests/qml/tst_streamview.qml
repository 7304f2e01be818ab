import QtQuick
import QtTest
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0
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
            const leftmost = turned.x - turned.offsetX;
            fuzzyCompare(leftmost, 160 - (62 * Math.cos(Math.PI / 6) + 22 - 62) / 2, 0.01);
            const startX = [test.fixture(0).x, test.fixture(1).x, test.fixture(2).x];

            const dragged = test.fixture(data.row);
            test.dragBy(dragged, dragged.width / 2, dragged.height / 2, -400, 0);

            // Each outline stays where its written, whole-pixel position puts it.
            for (let row = 0; row < 3; ++row) {
                const written = Math.round(startX[row] - leftmost);
                compare(test.device(row).appSettings.position.x, written);
                fuzzyCompare(test.fixture(row).x, Math.max(written, test.fixture(row).minimumX),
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
            const handle = findChild(item, "rotationHandle0");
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
            const handle = findChild(test.fixture(0), "rotationHandle0");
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

            const handle = findChild(item, "rotationHandle3");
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
            tryCompare(findChild(test.fixture(1), "fill"), "opacity", 1.0);
            compare(findChild(test.fixture(0), "fill").opacity, 0.1);
            mouseMove(test.fixture(1), 31, 22);
            tryCompare(findChild(test.fixture(1), "fill"), "opacity", 0);
        }

        name: "StreamView"
        when: windowShown
    }
}
