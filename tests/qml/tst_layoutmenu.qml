import QtQuick
import QtTest
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0
import tezmodels.PlacementHistory 1.0

// The layout actions of the menu bar over the real fixture stack: each reaches the model with
// what it needs, and export and import report what they did.
Item {
    id: root

    width: 800
    height: 600

    StreamView {
        id: view

        width: root.width
        height: root.height
        fixtureModel: FixtureModel.proxyModel
    }

    Component {
        id: barComponent

        TezMenuBar {
            width: root.width
            streamView: view
        }
    }

    TestCase {
        id: test

        property TezMenuBar bar

        function init() {
            FixtureModel.selectionModel.clear();
            // Each test starts from an empty layout as well.
            const rows = [];
            for (let row = 0; row < FixtureModel.sourceModel.rowCount(); ++row)
                rows.push(FixtureModel.sourceModel.index(row, 0));
            FixtureModel.sourceModel.forgetFixtures(rows);
            FixtureFeed.clear(FixtureModel.sourceModel);
            FixtureFeed.clearFrame();
            PlacementHistory.clear();
            test.bar = createTemporaryObject(barComponent, root);
            verify(test.bar);
        }

        function action(name) {
            const found = findChild(test.bar, name);
            verify(found, name);
            return found;
        }

        // Without video the grid covers a 1920 x 1080 frame: two cells of 960 x 1080, each
        // 62 x 44 outline in the middle of its cell.
        function test_arrangeLaysOutUnplacedFixtures() {
            FixtureFeed.add(1, {});
            FixtureFeed.add(2, {});
            test.action("arrangeAction").trigger();
            compare(FixtureModel.sourceModel.get(0).appSettings.position, Qt.point(449, 518));
            compare(FixtureModel.sourceModel.get(1).appSettings.position, Qt.point(1409, 518));

            // One step of the placement history: undone, both are unplaced again.
            compare(PlacementHistory.position, 1);
            PlacementHistory.undo();
            compare(FixtureModel.sourceModel.get(0).appSettings.position, Qt.point(0, 0));
            compare(FixtureModel.sourceModel.get(1).appSettings.position, Qt.point(0, 0));
            PlacementHistory.redo();
            compare(FixtureModel.sourceModel.get(1).appSettings.position, Qt.point(1409, 518));
        }

        // Three fixtures in two columns with 10 pixels between cells as large as the largest
        // (62 x 44), from the group's top-left corner (100, 50); one undoable step.
        function test_gridLayout() {
            FixtureFeed.showFrame(800, 600);
            FixtureFeed.add(1, { x: 100, y: 50 });
            FixtureFeed.add(2, { x: 400, y: 300 });
            FixtureFeed.add(3, { x: 250, y: 500 });
            for (let row = 0; row < 3; ++row)
                FixtureModel.selectionModel.select(FixtureModel.proxyModel.index(row, 0),
                                                   0x0002 /* Select */);
            const grid = test.action("gridAction");
            tryVerify(() => grid.enabled);
            grid.trigger();
            const dialog = findChild(test.bar, "gridDialog");
            tryVerify(() => dialog.opened);
            findChild(dialog, "gridColumns").text = "2";
            dialog.accept();
            compare(FixtureModel.sourceModel.get(0).appSettings.position, Qt.point(100, 50));
            compare(FixtureModel.sourceModel.get(1).appSettings.position, Qt.point(172, 50));
            compare(FixtureModel.sourceModel.get(2).appSettings.position, Qt.point(100, 104));
            compare(PlacementHistory.position, 1);
            PlacementHistory.undo();
            compare(FixtureModel.sourceModel.get(1).appSettings.position, Qt.point(0, 0));
        }

        function test_forgetNeedsASelectionAndRemovesOfflineRows() {
            FixtureFeed.add(1, {});
            FixtureFeed.add(2, {});
            FixtureFeed.offline(2);
            const forget = test.action("forgetAction");
            verify(!forget.enabled);
            FixtureModel.selectionModel.select(FixtureModel.proxyModel.index(1, 0),
                                               0x0002 /* Select */);
            verify(forget.enabled);
            forget.trigger();
            compare(FixtureModel.sourceModel.rowCount(), 1);
            compare(FixtureModel.sourceModel.get(0).deviceId, 1);
        }

        function test_exportThenImportReport() {
            FixtureFeed.add(1, {});
            FixtureModel.sourceModel.setData(FixtureModel.sourceModel.index(0, 0), Qt.point(70, 80),
                                             262 /* CoordinatesRole */);
            const file = FixtureFeed.scratchFile("exported.json");
            const exportDialog = findChild(test.bar, "exportDialog");
            const report = findChild(test.bar, "layoutReport");
            exportDialog.selectedFile = file;
            exportDialog.accepted();
            verify(report.text.indexOf("1 fixture") >= 0, report.text);
            report.close();

            FixtureFeed.clear(FixtureModel.sourceModel);
            const importDialog = findChild(test.bar, "importDialog");
            importDialog.selectedFile = file;
            importDialog.accepted();
            // Read away from the window and shown before anything moves.
            const preview = findChild(test.bar, "importPreview");
            tryVerify(() => preview.opened);
            compare(preview.moving, 1);
            compare(preview.lines.length, 1);
            verify(preview.lines[0].indexOf("(70, 80)") >= 0, preview.lines[0]);
            compare(FixtureModel.sourceModel.rowCount(), 0);
            // Then applied in slices and reported, as one step of the history.
            preview.accept();
            tryVerify(() => report.text.indexOf("0 online, 1 new") >= 0);
            compare(FixtureModel.sourceModel.rowCount(), 1);
            compare(FixtureModel.sourceModel.get(0).coordinates, Qt.point(70, 80));
            report.close();
            compare(PlacementHistory.position, 1);
            PlacementHistory.undo();
            compare(FixtureModel.sourceModel.rowCount(), 0);
        }

        name: "LayoutMenu"
        when: windowShown
    }
}
