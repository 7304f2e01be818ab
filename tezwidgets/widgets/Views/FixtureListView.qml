pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQml.Models
import Brelo.Controls as GC
import tezwidgets
import tezmodels.FixtureModel 1.0

// All fixtures, sortable by a tap on a column header. Selection and the current row live in
// the fixture stack's selection model, shared with the stream view; rows only show them.
GC.Rectangle {
    id: root

    property alias model: list.model
    property alias indexAlias: list.currentIndex
    readonly property alias item: list.currentItem
    property int fixtureIndex: -1
    // One order for every column: each tap on any header flips it.
    property int sortOrder: Qt.AscendingOrder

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
                const from = Math.min(current.row, row);
                const to = Math.max(current.row, row);
                selection.clearSelection();
                for (let r = from; r <= to; ++r)
                    selection.select(FixtureModel.proxyModel.index(r, 0), ItemSelectionModel.Select);
            }
        } else if (modifiers & Qt.ControlModifier) {
            selection.select(index, ItemSelectionModel.Toggle);
        } else {
            selection.select(index, ItemSelectionModel.ClearAndSelect);
        }
        selection.setCurrentIndex(index, ItemSelectionModel.NoUpdate);
    }

    GC.Rectangle {
        id: header

        z: 100
        width: root.width
        height: 40
        radius: 0
        border.width: 0
        color: StreamTheme.theme.basic

        RowLayout {
            anchors.fill: parent
            spacing: 0

            FixtureHeaderCell {
                objectName: "onlineHeader"
                Layout.preferredWidth: 30
                Layout.minimumWidth: 30
                Layout.fillHeight: true
                onTapped: root.sortByColumn(15)
            }
            PeerColumnSeparator {}
            FixtureHeaderCell {
                objectName: "placementHeader"
                Layout.preferredWidth: 30
                Layout.minimumWidth: 30
                Layout.fillHeight: true
                onTapped: root.sortByColumn(18)
            }
            PeerColumnSeparator {}
            FixtureHeaderCell {
                objectName: "nameHeader"
                Layout.minimumWidth: 40
                Layout.preferredWidth: 90
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("Name")
                onTapped: root.sortByColumn(0)
            }
            PeerColumnSeparator {}
            FixtureHeaderCell {
                objectName: "addressHeader"
                Layout.minimumWidth: 40
                Layout.preferredWidth: 80
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("IP Address")
                onTapped: root.sortByColumn(3)
            }
            PeerColumnSeparator {}
            FixtureHeaderCell {
                objectName: "positionHeader"
                Layout.minimumWidth: 40
                Layout.preferredWidth: 70
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("Position")
                onTapped: root.sortByColumn(5)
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
        anchors.bottom: root.bottom
        clip: true
        model: FixtureModel.proxyModel
        currentIndex: FixtureModel.currentRow

        delegate: FixtureListViewItem {
            id: row

            width: list.width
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
}
