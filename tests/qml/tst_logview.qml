import QtQuick
import QtTest
import tezwidgets
import tezmodules.LogEmitter 1.0

Item {
    id: root

    width: 1000
    height: 300

    Component {
        id: logComponent

        LogView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "LogView"
        when: windowShown

        function log(lines) {
            for (const line of lines)
                LogEmitter.newMessageReceived(line);
        }

        function test_keepsTheLatestFiveHundred() {
            const view = createTemporaryObject(logComponent, root);
            for (let i = 1; i <= 501; ++i)
                LogEmitter.newMessageReceived("line " + i);
            compare(view.lines.count, 500);
            compare(view.lines.get(0).messageStr, "line 2");
            compare(view.lines.get(499).messageStr, "line 501");
        }

        function test_filter() {
            const view = createTemporaryObject(logComponent, root);
            log(["INFO started", "WARNING low disk", "an Error occurred", "DEBUG tick",
                 "warned once"]);
            const field = findChild(view, "filterField");

            field.text = "error|warn";
            compare(view.shownLines.rowCount(), 3);

            // An expression that does not compile keeps the previous filter.
            field.text = "error|warn(";
            compare(view.shownLines.searchString, "error|warn");
            compare(view.shownLines.rowCount(), 3);

            // New lines are filtered as they come.
            log(["WARN again", "quiet"]);
            compare(view.shownLines.rowCount(), 4);

            field.text = "";
            compare(view.shownLines.rowCount(), 7);
        }

        function test_clearEmptiesTheList() {
            const view = createTemporaryObject(logComponent, root);
            log(["one", "two"]);
            mouseClick(findChild(view, "clearButton"));
            compare(view.lines.count, 0);
            compare(view.shownLines.rowCount(), 0);
            log(["three"]);
            compare(view.lines.count, 1);
        }

        function test_logToFileSwitchesTheEmitter() {
            const view = createTemporaryObject(logComponent, root);
            const box = findChild(view, "logToFile");
            verify(LogEmitter.writeToFileEnabled);
            mouseClick(box);
            compare(LogEmitter.writeToFileEnabled, false);
            log(["still listed"]);
            compare(view.lines.count, 1);
            mouseClick(box);
            compare(LogEmitter.writeToFileEnabled, true);
        }
    }
}
