pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQml.Models
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets
import tezmodels.FixtureModel 1.0
import tezmodels.FixtureSummary 1.0
import tezmodules.Settings 1.0

// All fixtures, sortable by a tap on a column header, with columns the user can widen (kept in
// the settings) and a line that counts them. Selection and the current row live in the fixture
// stack's selection model, shared with the stream view; rows only show them.
GC.Rectangle {
    id: root

    property alias model: list.model
    property alias indexAlias: list.currentIndex
    readonly property alias item: list.currentItem
    property int fixtureIndex: -1
    // One order for every column: each tap on any header flips it.
    property int sortOrder: Qt.AscendingOrder
    // The size of the preview's frame, against which fixtures are counted as outside it; none
    // (an empty size) while there is no video.
    property size frameSize: Qt.size(-1, -1)
    // Whether the pane shows the current fixture's details beside the list; the list only
    // offers to change it (detailsToggled).
    property bool detailsShown: true

    readonly property string columnsKey: "layout/fixtureColumns"
    readonly property int separatorWidth: 2
    // The online, placement, name and address columns; the position column takes the rest.
    readonly property list<real> minimumWidths: [Math.max(30, onlineHeader.textWidth),
                                                 Math.max(30, placementHeader.textWidth), 60, 60]
    readonly property real positionMinimum: 60
    // The widths the user gave the first four columns.
    property list<real> columnWidths: root.defaultWidths()
    readonly property real rowWidth: list.width - (scrollBar.visible ? scrollBar.width : 0)
    // The width at which every column has what the user gave it, a position such as
    // "(-1234, 5678)" and a scroll bar included.
    readonly property real naturalWidth: root.columnWidths[0] + root.columnWidths[1]
                                         + root.columnWidths[2] + root.columnWidths[3]
                                         + 4 * root.separatorWidth + 110 + scrollBar.width
    // What each of the five columns gets: the user's widths, the name and address narrowed
    // alike (not below their minimum) where the row would leave the position column too
    // little, the position column what remains.
    readonly property list<real> shownWidths: {
        const widths = root.columnWidths;
        const fixed = widths[0] + widths[1] + 4 * root.separatorWidth;
        const room = Math.max(0, root.rowWidth - fixed - root.positionMinimum);
        let name = widths[2];
        let address = widths[3];
        if (name + address > room) {
            const nameMinimum = root.minimumWidths[2];
            const addressMinimum = root.minimumWidths[3];
            const excess = Math.max(1, name - nameMinimum + address - addressMinimum);
            const factor = Math.max(0, room - nameMinimum - addressMinimum) / excess;
            name = nameMinimum + Math.max(0, name - nameMinimum) * factor;
            address = addressMinimum + Math.max(0, address - addressMinimum) * factor;
        }
        const position = Math.max(root.positionMinimum, root.rowWidth - fixed - name - address);
        return [widths[0], widths[1], name, address, position];
    }
    readonly property FixtureSummary summary: FixtureSummary {
        model: FixtureModel.sourceModel
        frameSize: root.frameSize
    }

    signal detailsToggled()

    function defaultWidths(): list<real> {
        return [root.minimumWidths[0], root.minimumWidths[1], 180, 120];
    }

    // The line under the list, as a technician reads it at a glance.
    function countText(total: int, online: int, outside: int, frameKnown: bool): string {
        let text = total === 1 ? qsTr("1 fixture") : qsTr("%1 fixtures").arg(total);
        text += qsTr(", %1 online").arg(online);
        if (frameKnown)
            text += qsTr(", %1 outside the frame").arg(outside);
        return text;
    }

    // Column column as wide as asked, within its minimum and what the others leave it; the
    // widths shown so far become the user's, so that a drag starts from what is seen.
    function resizeColumn(column: int, width: real) {
        const widths = root.shownWidths.slice(0, 4);
        let maximum = 400;
        if (column >= 2) {
            const other = column === 2 ? widths[3] : widths[2];
            maximum = root.rowWidth - widths[0] - widths[1] - 4 * root.separatorWidth - other
                    - root.positionMinimum;
        }
        widths[column] = Math.round(Math.max(root.minimumWidths[column], Math.min(maximum, width)));
        root.columnWidths = widths;
    }

    function saveColumns() {
        Settings.setValue(root.columnsKey, root.columnWidths.join(","));
    }

    // The kept widths, when they are four numbers; a column is never narrower than its minimum.
    function restoreColumns() {
        const kept = Settings.getValue(root.columnsKey);
        if (typeof kept !== "string")
            return;
        const widths = kept.split(",").map(Number);
        if (widths.length !== 4 || widths.some(width => !isFinite(width)))
            return;
        root.columnWidths = widths.map((width, column) => Math.max(root.minimumWidths[column],
                                                                   width));
    }

    function sortByColumn(column: int) {
        root.sortOrder = root.sortOrder === Qt.AscendingOrder ? Qt.DescendingOrder
                                                              : Qt.AscendingOrder;
        FixtureModel.proxyModel.sort(column, root.sortOrder);
    }

    // Shift selects the range from the current row (nothing without one), Control toggles, a
    // plain click selects only the row; the clicked row becomes current in every case.
    function clickRow(row: int, modifiers: int) {
        const selection = FixtureModel.selectionModel;
        const index = FixtureModel.proxyModel.index(row, 0);
        if (modifiers & Qt.ShiftModifier) {
            const current = selection.currentIndex;
            if (current.valid) {
                const range = [];
                for (let r = Math.min(current.row, row); r <= Math.max(current.row, row); ++r)
                    range.push(r);
                FixtureModel.selectRows(range, -1);
            }
        } else if (modifiers & Qt.ControlModifier) {
            selection.select(index, ItemSelectionModel.Toggle);
        } else {
            selection.select(index, ItemSelectionModel.ClearAndSelect);
        }
        selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
    }

    Component.onCompleted: root.restoreColumns()

    GC.Rectangle {
        id: header

        z: 100
        width: root.width
        height: 40
        radius: 0
        border.width: 0
        // As its cells, also above the scroll bar where there is none.
        color: StreamTheme.theme.disabled

        Row {
            anchors.fill: parent

            FixtureHeaderCell {
                id: onlineHeader

                objectName: "onlineHeader"
                width: root.shownWidths[0]
                height: header.height
                text: qsTr("Online")
                toolTip: qsTr("Green: online. Red: offline.")
                onTapped: root.sortByColumn(15)
            }
            PeerColumnSeparator {
                height: header.height
            }
            FixtureHeaderCell {
                id: placementHeader

                objectName: "placementHeader"
                width: root.shownWidths[1]
                height: header.height
                text: qsTr("TEZ")
                toolTip: qsTr("\u2705 this application's placement, \u{1F6AB} the console's.")
                onTapped: root.sortByColumn(18)
            }
            PeerColumnSeparator {
                height: header.height
            }
            FixtureHeaderCell {
                objectName: "nameHeader"
                width: root.shownWidths[2]
                height: header.height
                text: qsTr("Name")
                onTapped: root.sortByColumn(0)
            }
            PeerColumnSeparator {
                height: header.height
            }
            FixtureHeaderCell {
                objectName: "addressHeader"
                width: root.shownWidths[3]
                height: header.height
                text: qsTr("IP Address")
                onTapped: root.sortByColumn(3)
            }
            PeerColumnSeparator {
                height: header.height
            }
            FixtureHeaderCell {
                objectName: "positionHeader"
                width: root.shownWidths[4]
                height: header.height
                text: qsTr("Position")
                onTapped: root.sortByColumn(5)
            }
        }

        // A grip on the gap after each of the first four columns.
        Repeater {
            model: 4

            delegate: FixtureColumnResizer {
                id: resizer

                required property int index

                objectName: "columnResizer" + resizer.index
                // Centred on the gap after the column.
                x: {
                    let edge = 0;
                    for (let column = 0; column <= resizer.index; ++column)
                        edge += root.shownWidths[column] + root.separatorWidth;
                    return edge - root.separatorWidth / 2 - resizer.width / 2;
                }
                height: header.height
                onStarted: resizer.startWidth = root.shownWidths[resizer.index]
                onResized: (translation) => root.resizeColumn(resizer.index,
                                                              resizer.startWidth + translation)
                onFinished: root.saveColumns()
            }
        }
    }

    ListView {
        id: list

        property int selectionToken: 0

        objectName: "fixtureList"
        z: 99
        anchors.top: header.bottom
        anchors.left: root.left
        anchors.right: root.right
        anchors.bottom: countLine.top
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: FixtureModel.proxyModel
        currentIndex: FixtureModel.currentRow

        ScrollBar.vertical: ScrollBar {
            id: scrollBar

            objectName: "fixtureScrollBar"
            // Always there while not every row fits, so that the list says it holds more; never
            // in the rows' way otherwise.
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: FixtureListViewItem {
            id: row

            width: root.rowWidth
            columnWidths: root.shownWidths
            duplicateName: root.summary.duplicateNames.indexOf(row.name) >= 0
            selected: {
                void list.selectionToken;
                const index = FixtureModel.proxyModel.index(row.index, 0);
                return index.valid && FixtureModel.selectionModel.hasSelection
                        && FixtureModel.selectionModel.isSelected(index);
            }
            onClicked: (modifiers) => root.clickRow(row.index, modifiers)
        }

        // A tap outside every row clears the selection and the current index.
        TapHandler {
            onTapped: (eventPoint) => {
                const position = eventPoint.position;
                if (!list.itemAt(position.x + list.contentX, position.y + list.contentY))
                    FixtureModel.selectionModel.clear();
            }
        }

        Connections {
            target: FixtureModel.selectionModel

            function onSelectionChanged() {
                ++list.selectionToken;
            }
            function onCurrentChanged() {
                ++list.selectionToken;
            }
        }
        Connections {
            target: FixtureModel.proxyModel

            function onLayoutChanged() {
                ++list.selectionToken;
            }
        }
    }

    GC.Rectangle {
        id: countLine

        anchors.left: root.left
        anchors.right: root.right
        anchors.bottom: root.bottom
        height: Math.max(detailsButton.implicitHeight, countText.implicitHeight) + 4
        radius: 0
        border.width: 0
        color: Theme.colors.background.basic

        ElidedText {
            id: countText

            objectName: "countLine"
            anchors.left: countLine.left
            anchors.right: detailsButton.left
            anchors.leftMargin: Spacing.sm
            anchors.rightMargin: Spacing.sm
            anchors.verticalCenter: countLine.verticalCenter
            horizontalAlignment: Text.AlignLeft
            text: root.countText(root.summary.total, root.summary.online,
                                 root.summary.outsideFrame,
                                 root.frameSize.width > 0 && root.frameSize.height > 0)
            color: Theme.colors.text.basic
        }
        GC.Button {
            id: detailsButton

            objectName: "detailsButton"
            anchors.right: countLine.right
            anchors.rightMargin: Spacing.xs
            anchors.verticalCenter: countLine.verticalCenter
            flat: true
            focusPolicy: Qt.NoFocus
            padding: Spacing.xs
            text: root.detailsShown ? qsTr("Hide details") : qsTr("Show details")
            onClicked: root.detailsToggled()
        }
    }
}
