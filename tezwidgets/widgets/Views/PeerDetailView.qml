pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.PeerModel 1.0
import tezmodels.ServerModel 1.0

// The details of the current peer.
GC.Rectangle {
    id: root

    // Counted up on every data change of the current peer, so that the values are read again.
    property int updateToken: 0
    readonly property int labelWidth: 150
    readonly property bool hasCurrent: PeerModel.selectionModel.currentIndex.valid
    readonly property var entries: [
        { label: qsTr("Info"), title: true, role: -1 },
        { label: qsTr("Name"), title: false, role: ServerModel.NameRole },
        { label: qsTr("IP Address"), title: false, role: ServerModel.IpRole },
        { label: qsTr("Online"), title: false, role: ServerModel.OnlineRole },
        { label: qsTr("Role"), title: false, role: ServerModel.DeviceRole },
        { label: qsTr("Id"), title: false, role: ServerModel.IdRole }
    ]

    // A number (the id) as lower-case hexadecimal: it passes through a double, so ids beyond
    // 2^53 lose their lowest digits. Anything else as its own text.
    function formatValue(value: var): string {
        if (value === undefined || value === null)
            return "---";
        if (typeof value === "number")
            return Math.trunc(value).toString(16);
        return String(value);
    }

    function valueText(role: int): string {
        void root.updateToken;
        const current = PeerModel.selectionModel.currentIndex;
        if (!current.valid)
            return "---";
        return root.formatValue(PeerModel.proxyModel.data(current, role));
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Spacing.sm
        visible: root.hasCurrent
        spacing: Spacing.xs

        Repeater {
            model: root.entries

            delegate: RowLayout {
                id: entry

                required property var modelData

                Layout.fillWidth: true
                spacing: Spacing.sm

                GC.Label {
                    Layout.preferredWidth: entry.modelData.title ? -1 : root.labelWidth
                    Layout.fillWidth: entry.modelData.title
                    horizontalAlignment: entry.modelData.title ? Text.AlignHCenter : Text.AlignRight
                    text: entry.modelData.title ? entry.modelData.label : entry.modelData.label + ":"
                    font.bold: true
                    color: entry.modelData.title ? Theme.colors.text.active : Theme.colors.text.disabled
                }
                GC.Text {
                    objectName: "value" + entry.modelData.label.replace(" ", "")
                    Layout.fillWidth: true
                    visible: !entry.modelData.title
                    horizontalAlignment: Text.AlignLeft
                    text: entry.modelData.title ? "" : root.valueText(entry.modelData.role)
                    color: Theme.colors.text.basic
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    GC.Text {
        anchors.centerIn: parent
        visible: !root.hasCurrent
        text: qsTr("Select a peer from the list")
        color: Theme.colors.text.disabled
    }

    Connections {
        target: PeerModel.proxyModel

        function onDataChanged() {
            if (PeerModel.selectionModel.currentIndex.valid)
                ++root.updateToken;
        }
    }
}
