import QtQuick
import QtQuick.Controls
import QtTest
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0
import tezmodules.Settings 1.0

// The fixture list as a technician reads it: columns that can be widened and stay so, whole
// texts within reach, a scroll bar, the count line, duplicate names told apart, and the
// details only where there is something to show.
Item {
    id: root

    width: 1000
    height: 500

    Component {
        id: paneComponent

        FixtureView {
            width: 1000
            height: 500
            frameSize: Qt.size(640, 360)
        }
    }

    TestCase {
        id: test

        property FixtureView pane

        function init() {
            FixtureModel.selectionModel.clear();
            FixtureFeed.clear(FixtureModel.sourceModel);
            FixtureModel.proxyModel.sort(-1);
            Settings.setValue("layout/fixtureColumns", "");
            Settings.setValue("layout/fixtureDetailsShown", true);
            test.pane = test.makePane();
        }

        function makePane(): FixtureView {
            const pane = createTemporaryObject(paneComponent, root);
            verify(pane);
            return pane;
        }

        function child(name: string): var {
            const item = findChild(test.pane, name);
            verify(item, name);
            return item;
        }

        function row(name: string): var {
            tryVerify(() => findChild(test.pane, "fixtureRow_" + name), 5000, name);
            return findChild(test.pane, "fixtureRow_" + name);
        }

        // Drags the grip after a column by dx pixels (in the pane's coordinates: the grip
        // follows the column's edge).
        function dragResizer(column: int, dx: real) {
            const grip = test.child("columnResizer" + column);
            const start = grip.mapToItem(test.pane, grip.width / 2, grip.height / 2);
            mousePress(test.pane, start.x, start.y);
            for (let step = 1; step <= 10; ++step)
                mouseMove(test.pane, start.x + dx * step / 10, start.y);
            mouseRelease(test.pane, start.x + dx, start.y);
        }

        // A wider column stays wider in a list made later; a drag never takes a column below
        // its minimum nor the position column below its own.
        function test_columnsResizeAndAreKept() {
            FixtureFeed.add(1, { name: "A" });
            const name = test.child("nameHeader");
            const before = name.width;
            test.dragResizer(2, 60);
            tryCompare(name, "width", before + 60);
            compare(findChild(test.row("A"), "name").width, name.width);
            compare(String(Settings.getValue("layout/fixtureColumns")).split(",")[2],
                    String(before + 60));

            test.pane = test.makePane();
            tryCompare(test.child("nameHeader"), "width", before + 60);

            test.dragResizer(2, -1000);
            tryCompare(test.child("nameHeader"), "width", 60);
            test.dragResizer(3, 2000);
            const listView = test.child("fixtureListView");
            tryCompare(test.child("positionHeader"), "width", listView.positionMinimum);
        }

        // Every column has a header, the two narrow ones a tooltip that says what they show.
        function test_everyColumnHasAHeader_data() {
            return [
                { tag: "online", header: "onlineHeader", text: "Online" },
                { tag: "placement", header: "placementHeader", text: "TEZ" },
                { tag: "name", header: "nameHeader", text: "Name" },
                { tag: "address", header: "addressHeader", text: "IP Address" },
                { tag: "position", header: "positionHeader", text: "Position" }
            ];
        }

        function test_everyColumnHasAHeader(data) {
            const header = test.child(data.header);
            const label = findChild(header, "headerText");
            compare(label.text, data.text);
            verify(!label.truncated, data.tag);
        }

        function test_countLine_data() {
            return [
                { tag: "none", total: 0, online: 0, outside: 0, frame: true,
                  text: "0 fixtures, 0 online, 0 outside the frame" },
                { tag: "one", total: 1, online: 1, outside: 0, frame: true,
                  text: "1 fixture, 1 online, 0 outside the frame" },
                { tag: "without video", total: 300, online: 295, outside: 4, frame: false,
                  text: "300 fixtures, 295 online" }
            ];
        }

        function test_countLine(data) {
            const list = test.child("fixtureListView");
            compare(list.countText(data.total, data.online, data.outside, data.frame), data.text);
        }

        function test_countLineFollowsTheFixtures() {
            FixtureFeed.add(1, { name: "Inside" });
            FixtureFeed.add(2, { name: "Beyond", useAppSettings: false, consoleX: 700 });
            FixtureFeed.add(3, { name: "Gone" });
            FixtureFeed.offline(3);
            const line = test.child("countLine");
            tryCompare(line, "text", "3 fixtures, 2 online, 1 outside the frame");
            test.pane.frameSize = Qt.size(-1, -1);
            tryCompare(line, "text", "3 fixtures, 2 online");
        }

        // Three hundred rows do not fit: the scroll bar says so, and reaches the last row.
        function test_scrollBarWhileRowsDoNotFit() {
            FixtureFeed.add(1, { name: "First" });
            const bar = test.child("fixtureScrollBar");
            tryVerify(() => !bar.visible);
            for (let id = 2; id <= 300; ++id)
                FixtureFeed.add(id, { name: "Fixture " + id });
            tryVerify(() => bar.visible);
            compare(bar.policy, ScrollBar.AlwaysOn);
            const list = test.child("fixtureList");
            list.positionViewAtEnd();
            tryVerify(() => findChild(test.pane, "fixtureRow_Fixture 300"));
            // The rows leave the bar its room.
            verify(test.row("Fixture 300").width <= list.width - bar.width);
        }

        function test_duplicateNamesShowTheirAddress() {
            FixtureFeed.add(1, { name: "Bar" });
            FixtureFeed.add(2, { name: "Bar" });
            FixtureFeed.add(3, { name: "Wash" });
            const list = test.child("fixtureList");
            const nameOf = (row) => {
                const item = list.itemAtIndex(row);
                return item ? findChild(item, "name").text : "";
            };
            tryVerify(() => nameOf(1) === "Bar (10.0.0.2)", 5000, nameOf(1));
            compare(nameOf(0), "Bar (10.0.0.1)");
            compare(nameOf(2), "Wash");
        }

        // A narrowed address keeps its start and its end, and shows whole under the pointer.
        function test_addressCutInTheMiddle() {
            FixtureFeed.add(101, { name: "A", ip: "10.77.0.101" });
            FixtureFeed.add(102, { name: "B", ip: "10.77.0.102" });
            test.dragResizer(3, -1000);
            const address = findChild(test.row("B"), "address");
            tryVerify(() => address.truncated);
            compare(address.elide, Text.ElideMiddle);
            mouseMove(address, address.width / 2, address.height / 2);
            tryCompare(address.ToolTip, "visible", true);
            compare(address.ToolTip.text, "10.77.0.102");
        }

        // The details take room only for a current fixture, and only while not hidden; hiding
        // them is kept. Ids read as the layout file writes them.
        function test_detailsOnlyWhereThereIsSomethingToShow() {
            FixtureFeed.add(2, { name: "A" });
            const details = test.child("fixtureDetailView");
            const list = test.child("fixtureListView");
            verify(!details.visible);
            tryCompare(list, "width", test.pane.width);

            mouseClick(test.row("A"));
            tryVerify(() => details.visible);
            tryVerify(() => list.width <= test.pane.width - 300);
            compare(findChild(details, "valueID").text, "0x0000000000000002");

            mouseClick(test.child("detailsButton"));
            tryVerify(() => !details.visible);
            compare(String(Settings.getValue("layout/fixtureDetailsShown")), "false");
            test.pane = test.makePane();
            verify(!test.child("fixtureDetailView").visible);
            compare(test.child("detailsButton").text, "Show details");
            mouseClick(test.child("detailsButton"));
            tryVerify(() => test.child("fixtureDetailView").visible);
        }

        name: "FixtureList"
        when: windowShown
    }
}
