import QtQuick
import QtTest
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0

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
            // Read away from the window and applied in slices, then reported.
            tryVerify(() => report.text.indexOf("0 online, 1 new") >= 0);
            compare(FixtureModel.sourceModel.rowCount(), 1);
            compare(FixtureModel.sourceModel.get(0).coordinates, Qt.point(70, 80));
            report.close();
        }

        name: "LayoutMenu"
        when: windowShown
    }
}
