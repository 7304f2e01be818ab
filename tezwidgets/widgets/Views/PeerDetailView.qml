pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.PeerModel 1.0
import tezmodels.ServerModel 1.0
import tezwidgets

// The details of the current peer.
GC.Rectangle {
    id: root

    // Counted up on every data change of the current peer, so that the values are read again.
    property int updateToken: 0
    readonly property int fontSize: 14
    // As wide as the longest label, in bold: the pane shares a small window with the preview.
    readonly property int labelWidth: Math.ceil(widestLabel.advanceWidth)
    readonly property bool hasCurrent: PeerModel.selectionModel.currentIndex.valid
    readonly property var entries: [
        { label: qsTr("Info"), title: true, role: -1 },
        { label: qsTr("Name"), title: false, role: ServerModel.NameRole },
        { label: qsTr("IP Address"), title: false, role: ServerModel.IpRole },
        { label: qsTr("Online"), title: false, role: ServerModel.OnlineRole },
        { label: qsTr("Role"), title: false, role: ServerModel.DeviceRole },
        { label: qsTr("Id"), title: false, role: ServerModel.IdTextRole }
    ]

    // The id comes as its hexadecimal text from the model, never as a number, which would
    // pass through a double. Anything else as its own text.
    function formatValue(value: var): string {
        if (value === undefined || value === null)
            return "---";
        return String(value);
    }

    function valueText(role: int): string {
        void root.updateToken;
        const current = PeerModel.selectionModel.currentIndex;
        if (!current.valid)
            return "---";
        return root.formatValue(PeerModel.proxyModel.data(current, role));
    }

    ScrollView {
        id: scroller

        anchors.fill: parent
        anchors.margins: Spacing.sm
        clip: true
        contentWidth: scroller.availableWidth

        ColumnLayout {
            width: scroller.availableWidth
            visible: root.hasCurrent
            spacing: 2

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
                        font.pixelSize: root.fontSize
                        color: entry.modelData.title ? Theme.colors.text.active : StreamTheme.mutedText
                    }
                    ElidedText {
                        objectName: "value" + entry.modelData.label.replace(" ", "")
                        Layout.fillWidth: true
                        visible: !entry.modelData.title
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: root.fontSize
                        text: entry.modelData.title ? "" : root.valueText(entry.modelData.role)
                        color: Theme.colors.text.basic
                    }
                }
            }
        }
    }

    GC.Text {
        anchors.centerIn: parent
        visible: !root.hasCurrent
        text: qsTr("Select a peer from the list")
        color: Theme.colors.text.disabled
    }

    TextMetrics {
        id: widestLabel

        font.bold: true
        font.pixelSize: root.fontSize
        text: qsTr("IP Address") + ":"
    }

    Connections {
        target: PeerModel.proxyModel

        function onDataChanged() {
            if (PeerModel.selectionModel.currentIndex.valid)
                ++root.updateToken;
        }
    }
}
