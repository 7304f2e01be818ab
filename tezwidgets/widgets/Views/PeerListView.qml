pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import QtQml.Models
import Brelo.Controls as GC
import tezwidgets
import tezmodels.PeerModel 1.0

// The controllers on the segment. Selection lives in the peer stack's selection model; rows
// only show it.
GC.Rectangle {
    id: root

    property alias model: list.model
    readonly property alias item: list.currentItem

    // Clicks follow the fixture list's rules: Shift selects the range from the current row
    // (nothing without one), Control toggles, a plain click selects only the row; the clicked
    // row becomes current in every case.
    function clickRow(row: int, modifiers: int) {
        const selection = PeerModel.selectionModel;
        const index = PeerModel.proxyModel.index(row, 0);
        if (modifiers & Qt.ShiftModifier) {
            const current = selection.currentIndex;
            if (current.valid) {
                const from = Math.min(current.row, row);
                const to = Math.max(current.row, row);
                selection.clearSelection();
                for (let r = from; r <= to; ++r)
                    selection.select(PeerModel.proxyModel.index(r, 0), ItemSelectionModel.Select);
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

            PeerHeaderCell {
                Layout.preferredWidth: 30
                Layout.minimumWidth: 30
                Layout.fillHeight: true
            }
            PeerColumnSeparator {}
            PeerHeaderCell {
                Layout.preferredWidth: 30
                Layout.minimumWidth: 30
                Layout.fillHeight: true
            }
            PeerColumnSeparator {}
            PeerHeaderCell {
                Layout.minimumWidth: 60
                Layout.preferredWidth: 60
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("Name")
            }
            PeerColumnSeparator {}
            PeerHeaderCell {
                Layout.minimumWidth: 60
                Layout.preferredWidth: 60
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: qsTr("IP Address")
            }
        }
    }

    ListView {
        id: list

        property int selectionToken: 0

        z: 99
        anchors.top: header.bottom
        anchors.left: root.left
        anchors.right: root.right
        anchors.bottom: root.bottom
        clip: true
        model: PeerModel.proxyModel
        Component.onCompleted: list.currentIndex = -1

        delegate: PeerListViewItem {
            id: row

            width: list.width
            selected: {
                void list.selectionToken;
                const index = PeerModel.proxyModel.index(row.index, 0);
                return index.valid && PeerModel.selectionModel.hasSelection
                        && PeerModel.selectionModel.isSelected(index);
            }
            onClicked: (modifiers) => root.clickRow(row.index, modifiers)
        }

        // A tap outside every row clears the selection and the current index.
        TapHandler {
            onTapped: (eventPoint) => {
                const position = eventPoint.position;
                if (!list.itemAt(position.x + list.contentX, position.y + list.contentY))
                    PeerModel.selectionModel.clear();
            }
        }

        Connections {
            target: PeerModel.selectionModel

            function onSelectionChanged() {
                ++list.selectionToken;
            }
            function onCurrentChanged() {
                ++list.selectionToken;
            }
        }
        Connections {
            target: PeerModel.proxyModel

            function onLayoutChanged() {
                ++list.selectionToken;
            }
        }
    }
}
