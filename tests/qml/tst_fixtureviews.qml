import QtQuick
import QtQuick.Controls
import QtTest
import Brelo.Themes
import tezwidgets
import tezuitest
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodels.PlacementHistory 1.0

// The fixture list and its detail panel next to the stream view, over the real fixture stack
// fed with fixture events on the bus.
Item {
    id: root

    width: 1600
    height: 600

    Component {
        id: paneComponent

        Item {
            readonly property StreamView stream: streamView
            readonly property FixtureView fixtures: fixtureView

            anchors.fill: parent

            StreamView {
                id: streamView

                width: 650
                height: 370
                fixtureModel: FixtureModel.proxyModel
            }
            FixtureView {
                id: fixtureView

                x: 650
                width: 950
                previewItem: streamView
                height: 600
            }
        }
    }

    Component {
        id: detailComponent

        FixtureDetailView {
            width: 400
            height: 600
        }
    }

    TestCase {
        id: test

        property Item pane

        function init() {
            FixtureModel.selectionModel.clear();
            FixtureFeed.clear(FixtureModel.sourceModel);
            FixtureModel.proxyModel.sort(-1);
            PlacementHistory.clear();
            test.pane = createTemporaryObject(paneComponent, root);
            verify(test.pane);
            FixtureFeed.showFrame(640, 360);
            tryCompare(test.pane.stream.contentRect, "width", 640);
        }

        function names() {
            const proxy = FixtureModel.proxyModel;
            const result = [];
            for (let row = 0; row < proxy.rowCount(); ++row)
                result.push(proxy.data(proxy.index(row, 0), DeviceModel.NameRole));
            return result;
        }

        function value(label) {
            const text = findChild(test.pane.fixtures, "value" + label.replace(/ /g, ""));
            verify(text, label);
            return text;
        }

        // The list makes its rows on its next polish.
        function row(name) {
            tryVerify(() => findChild(test.pane.fixtures, "fixtureRow_" + name), 5000, name);
            return findChild(test.pane.fixtures, "fixtureRow_" + name);
        }

        function test_nameHeaderFlipsTheOneSortOrder() {
            FixtureFeed.add(1, { name: "Fixture 2" });
            FixtureFeed.add(2, { name: "Fixture 10" });
            FixtureFeed.add(3, { name: "fixture 1" });
            compare(test.names(), ["Fixture 2", "Fixture 10", "fixture 1"]);

            const header = findChild(test.pane.fixtures, "nameHeader");
            // The header's columns are placed once the pane has settled.
            tryVerify(() => !isPolishScheduled(header.parent));
            mouseClick(header);
            compare(test.names(), ["Fixture 10", "Fixture 2", "fixture 1"]);
            mouseClick(header);
            compare(test.names(), ["fixture 1", "Fixture 2", "Fixture 10"]);
            // The order is shared: the next tap on another header sorts descending.
            mouseClick(findChild(test.pane.fixtures, "addressHeader"));
            compare(test.names(), ["fixture 1", "Fixture 10", "Fixture 2"]);
        }

        function test_selectingInTheStreamViewShowsHere() {
            FixtureFeed.add(1, { name: "Left", x: 100, y: 100 });
            FixtureFeed.add(2, { name: "Right", x: 300, y: 100, rotation: 12.5, streamIndex: 1 });
            tryCompare(test.pane.stream, "fixtureCount", 2);
            // No room taken by details while no fixture is current.
            verify(!findChild(test.pane.fixtures, "fixtureDetailView").visible);
            compare(test.value("Name").text, "---");

            const fixture = test.pane.stream.fixtureAt(1);
            mouseClick(fixture, fixture.width / 2, fixture.height / 2);
            verify(test.row("Right").selected);
            verify(!test.row("Left").selected);
            compare(test.row("Right").color, StreamTheme.theme.basic);
            verify(!findChild(test.pane.fixtures, "prompt").visible);
            compare(test.value("Name").text, "Right");
            compare(test.value("IP Address").text, "10.0.0.2");
            compare(test.value("Rotation").text, "12.50°");
            compare(test.value("Connected stream").text, "1");
            compare(test.value("Position").text, "(300, 100)");
            compare(test.value("Resolution").text, "54 x 36");
            compare(test.value("Zoom").text, "1.00x");
            compare(test.value("Online").text, "true");

            // A new report refreshes the panel.
            FixtureFeed.report(2, { name: "Right", x: 310, y: 100, rotation: 12.5 });
            tryCompare(test.value("Position"), "text", "(310, 100)");
        }

        // What the controller measured shows with its unit; what nothing measured says so, and
        // the tooltip says what the figure is.
        function test_detailsShowOnlyWhatWasMeasured() {
            FixtureFeed.add(1, { name: "Measured" });
            mouseClick(test.row("Measured"));
            compare(test.value("Round trip").text, "not measured");
            compare(test.value("Unanswered").text, "not measured");
            compare(test.value("Pixel data").text, "not measured");

            // Statistics, but no answer in the window: no round trip to show.
            FixtureFeed.statistics(1, { roundTripSamples: 0, statusRequestsSent: 9,
                                        statusRequestsUnanswered: 9 });
            tryCompare(test.value("Unanswered"), "text", "9 of 9");
            compare(test.value("Round trip").text, "not measured");
            compare(test.value("Pixel data").text, "0.0/s, 0.0 failed");

            FixtureFeed.statistics(1, { roundTripSamples: 12, roundTripMeanMs: 1.524,
                                        roundTripDeviationMs: 0.31, statusRequestsSent: 20,
                                        statusRequestsUnanswered: 9,
                                        datagramsWrittenPerSecond: 60,
                                        datagramsFailedPerSecond: 0.5 });
            tryCompare(test.value("Round trip"), "text", "1.52 ± 0.31 ms");
            compare(test.value("Unanswered").text, "9 of 20");
            compare(test.value("Pixel data").text, "60.0/s, 0.5 failed");

            const value = test.value("Round trip");
            verify(!value.truncated);
            mouseMove(value, value.width / 2, value.height / 2);
            tryCompare(value.ToolTip, "visible", true);
            verify(value.ToolTip.text.startsWith("1.52 ± 0.31 ms\n"), value.ToolTip.text);
            verify(value.ToolTip.text.includes("12 answer"), value.ToolTip.text);
            verify(test.value("Unanswered").hint.includes("not known"));
        }

        function test_settingsNotInForceAreGreyed() {
            FixtureFeed.add(1, { name: "Console", useAppSettings: false, consoleX: 7, consoleY: 8,
                                 consoleRotation: 90 });
            FixtureFeed.add(2, { name: "App" });
            mouseClick(test.row("Console"));
            compare(test.value("Controlled by TEZ").text, "false");
            compare(String(test.value("TEZ Settings").color), String(StreamTheme.mutedText));
            verify(test.value("TEZ Settings").font.italic);
            compare(test.value("Console Settings").color, Theme.colors.text.basic);
            compare(test.value("Console Settings").text, "(7, 8)  90.00°  1x");

            mouseClick(test.row("App"));
            compare(test.value("TEZ Settings").color, Theme.colors.text.basic);
            compare(String(test.value("Console Settings").color), String(StreamTheme.mutedText));
        }

        function test_listClicks() {
            FixtureFeed.add(1, { name: "A" });
            FixtureFeed.add(2, { name: "B" });
            FixtureFeed.add(3, { name: "C" });
            // Shift without a current row selects nothing but makes the row current.
            mouseClick(test.row("B"), 10, 10, Qt.LeftButton, Qt.ShiftModifier);
            verify(!FixtureModel.selectionModel.hasSelection);
            compare(FixtureModel.currentRow, 1);
            mouseClick(test.row("C"), 10, 10, Qt.LeftButton, Qt.ShiftModifier);
            verify(test.row("B").selected && test.row("C").selected && !test.row("A").selected);
            compare(FixtureModel.currentRow, 2);
            compare(findChild(test.pane.fixtures, "fixtureList").currentIndex, 2);
            verify(test.pane.stream.fixtureAt(1).selected);

            mouseClick(test.row("B"), 10, 10, Qt.LeftButton, Qt.ControlModifier);
            verify(!test.row("B").selected && test.row("C").selected);
            mouseClick(test.row("A"));
            verify(test.row("A").selected && !test.row("C").selected);

            // Below the last row.
            const list = findChild(test.pane.fixtures, "fixtureList");
            mouseClick(list, 50, list.height - 10);
            verify(!FixtureModel.selectionModel.hasSelection);
            compare(FixtureModel.currentRow, -1);
        }

        function test_rowShowsItsFixture() {
            FixtureFeed.add(1, { name: "A", x: 12, y: 34 });
            FixtureFeed.add(2, { name: "B", useAppSettings: false });
            FixtureFeed.offline(2);
            compare(findChild(test.row("A"), "placementSource").text, "\u2705");
            compare(findChild(test.row("B"), "placementSource").text, "\u{1F6AB}");
            compare(findChild(test.row("A"), "onlineCircle").color, "#338855");
            tryCompare(findChild(test.row("B"), "onlineCircle"), "color", "#991313");
            compare(findChild(test.row("A"), "position").text, "(12, 34)");
        }

        function field(name) {
            const entry = findChild(test.pane.fixtures, name);
            verify(entry, name);
            return findChild(entry, "field");
        }

        function enter(name, text, key) {
            const input = test.field(name);
            // The details come into the pane with the current fixture: laid out first.
            tryVerify(() => input.visible && input.width > 0
                      && !isPolishScheduled(test.pane.fixtures));
            mouseClick(input);
            input.selectAll();
            for (const character of text)
                keyClick(character);
            keyClick(key);
        }

        // Enter applies a field to the request, as one undo step; Escape and leaving it put the
        // shown value back; a fixture on its console settings offers no fields.
        function test_numericEntryOfTheRequest_data() {
            return [
                { tag: "x", field: "requestX", text: "345", check: s => s.position.x === 345 },
                { tag: "y", field: "requestY", text: "452", check: s => s.position.y === 452 },
                { tag: "rotation", field: "requestRotation", text: "-37.5",
                  check: s => Math.abs(s.rotation + 37.5) < 1e-6 },
                { tag: "zoom", field: "requestZoom", text: "1.25",
                  check: s => Math.abs(s.zoom - 1.25) < 1e-6 }
            ];
        }

        function test_numericEntryOfTheRequest(data) {
            FixtureFeed.add(1, { name: "App", x: 10, y: 20 });
            FixtureFeed.add(2, { name: "Console", useAppSettings: false });
            mouseClick(test.row("App"));
            const device = FixtureModel.sourceModel.get(0);
            verify(findChild(test.pane.fixtures, "requestFields").visible);

            test.enter(data.field, "99", Qt.Key_Escape);
            compare(test.field(data.field).text, test.field(data.field).parent.value);
            compare(device.appSettings.position, Qt.point(0, 0));
            compare(PlacementHistory.position, 0);

            test.enter(data.field, data.text, Qt.Key_Return);
            verify(data.check(device.appSettings), JSON.stringify(device.appSettings));
            compare(PlacementHistory.position, 1);
            // The stream view shows the request at once.
            if (data.tag === "x") {
                tryVerify(() => findChild(test.pane.stream, "fixture_App"));
                tryCompare(findChild(test.pane.stream, "fixture_App"), "x", 345);
            }

            PlacementHistory.undo();
            compare(device.appSettings.position, Qt.point(0, 0));
            compare(device.appSettings.rotation, 0);
            compare(device.appSettings.zoom, 1);

            mouseClick(test.row("Console"));
            verify(!findChild(test.pane.fixtures, "requestFields").visible);
        }

        // The longest values a placement takes fit their fields whole, from the first
        // character, in the narrowest detail pane (this file also runs at scale 2).
        function test_fieldsHoldTheLongestValues_data() {
            return [{ tag: "turn", field: "requestRotation", rotation: -359.99, x: 0,
                      text: "-359.99" },
                    { tag: "position", field: "requestX", rotation: 0, x: 99999, text: "99999" }];
        }

        function test_fieldsHoldTheLongestValues(data) {
            const details = createTemporaryObject(detailComponent, root, { width: 300 });
            verify(details);
            FixtureFeed.add(1, { name: "App" });
            const index = FixtureModel.proxyModel.index(0, 0);
            const settings = FixtureModel.proxyModel.data(index, DeviceModel.AppSettingsRole);
            settings.rotation = data.rotation;
            settings.position = Qt.point(data.x, 0);
            FixtureModel.proxyModel.setData(index, settings, DeviceModel.AppSettingsRole);
            FixtureModel.selectionModel.setCurrentIndex(index, 0x0003 /* ClearAndSelect */);
            const entry = findChild(details, data.field);
            verify(entry, data.field);
            const input = findChild(entry, "field");
            tryCompare(input, "text", data.text);
            verify(input.contentWidth <= input.width - input.leftPadding - input.rightPadding,
                   input.contentWidth + " in " + input.width);
            compare(input.cursorPosition, 0);
        }

        // Enter and Escape hand the keyboard back to the preview, where the arrows move the
        // fixture again; Undo then works whichever pane has the keyboard, but not while typing
        // in a field, where it is the field's own.
        function test_focusGoesBackToThePreview_data() {
            return [{ tag: "enter", key: Qt.Key_Return, moved: true },
                    { tag: "escape", key: Qt.Key_Escape, moved: false }];
        }

        function test_focusGoesBackToThePreview(data) {
            FixtureFeed.add(1, { name: "App", x: 10, y: 20 });
            FixtureFeed.add(2, { name: "Other", x: 200, y: 20 });
            mouseClick(test.row("App"));
            const device = FixtureModel.sourceModel.get(0);
            test.enter("requestX", "+5", data.key);
            verify(test.pane.stream.activeFocus);
            compare(device.appSettings.position.x, data.moved ? 15 : 0);
            keyClick(Qt.Key_Right);
            compare(PlacementHistory.position, data.moved ? 2 : 1);

            findChild(test.pane.fixtures, "fixtureListView").forceActiveFocus();
            verify(!test.pane.stream.activeFocus);
            keySequence(StandardKey.Undo);
            compare(PlacementHistory.position, data.moved ? 1 : 0);

            mouseClick(test.field("requestY"));
            keyClick("7");
            keySequence(StandardKey.Undo);
            compare(PlacementHistory.position, data.moved ? 1 : 0, "the field's own undo");
            // Another fixture made current ends the typing.
            mouseClick(test.row("Other"));
            verify(test.pane.stream.activeFocus);
        }

        // A value cut short shows whole under the pointer and copies whole.
        function test_elidedValueReadsAndCopiesInFull() {
            FixtureFeed.add(1, { name: "A fixture whose name is much longer than its cell" });
            const row = test.row("A fixture whose name is much longer than its cell");
            mouseClick(row);
            const value = test.value("Name");
            // The pane gives the details their room on its next layout, after they show.
            const details = findChild(test.pane.fixtures, "fixtureDetailView");
            tryVerify(() => details.width >= details.SplitView.minimumWidth && value.truncated);
            mouseMove(value, value.width / 2, value.height / 2);
            tryCompare(value.ToolTip, "visible", true);
            compare(value.ToolTip.text, "A fixture whose name is much longer than its cell");

            value.copy();
            const pasted = createTemporaryQmlObject("import QtQuick; TextEdit {}", root);
            pasted.paste();
            compare(pasted.text, "A fixture whose name is much longer than its cell");
        }

        function test_formatValue_data() {
            return [
                { tag: "placement", value: { position: Qt.point(3, -4), rotation: 12.5, zoom: 2 },
                  text: "(3, -4)  12.50°  2x" },
                { tag: "rectangle", value: Qt.rect(1, 2, 30, 40), text: "(1, 2) | 30 x 40" },
                { tag: "point", value: Qt.point(5, 6), suffix: "", text: "(5, 6)" },
                { tag: "size", value: Qt.size(54, 36), text: "54 x 36" },
                { tag: "number with suffix", value: 12.5, suffix: "°", text: "12.50°" },
                { tag: "whole number", value: 3, text: "3.00" },
                { tag: "text", value: "Bar 1", text: "Bar 1" },
                { tag: "bool", value: true, text: "true" },
                { tag: "date-time", value: new Date(2026, 11, 25, 4, 40, 52),
                  text: "25 Dec 04:40:52" },
                { tag: "undefined", value: undefined, empty: "---x", text: "---x" },
                { tag: "null", value: null, text: "---" }
            ];
        }

        function test_formatValue(data) {
            const view = createTemporaryObject(detailComponent, root);
            compare(view.formatValue(data.value, data.empty ?? "---", data.suffix ?? ""),
                    data.text);
        }

        name: "FixtureViews"
        when: windowShown
    }
}
