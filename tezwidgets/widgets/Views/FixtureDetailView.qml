pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0

// The details of the current fixture. Of its two placements the one not in force is greyed:
// this application's while the fixture follows its console, and the console's otherwise.
GC.Rectangle {
    id: root

    // Counted up on every data change while a fixture is current, so that the values are read
    // again (the proxy's queries do not notify).
    property int updateToken: 0
    // 150, or wider where a label would not fit (the two longest labels, in bold).
    readonly property int labelWidth: Math.max(150, Math.ceil(widestLabel.advanceWidth),
                                               Math.ceil(streamLabel.advanceWidth))
    readonly property bool hasCurrent: FixtureModel.selectionModel.currentIndex.valid
    readonly property bool controlledByApp: {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        return current.valid
                && FixtureModel.proxyModel.data(current, DeviceModel.UseAppSettingsRole) === true;
    }
    readonly property string noPlacement: "(xx, yy)\r\nangle°\r\n---x"
    // kind: "title", "value", or "stream" (the stream index, a whole number).
    readonly property var entries: [
        { label: qsTr("Info"), kind: "title" },
        { label: qsTr("Name"), role: DeviceModel.NameRole },
        { label: qsTr("ID"), role: DeviceModel.IdRole },
        { label: qsTr("IP Address"), role: DeviceModel.IpRole },
        { label: qsTr("MAC Address"), role: DeviceModel.MacRole },
        { label: qsTr("Resolution"), role: DeviceModel.ResolutionRole, empty: "-- x --" },
        { label: qsTr("Last seen"), role: DeviceModel.LastSeenRole,
          empty: qsTr("never seen since start") },
        { label: qsTr("Model"), role: DeviceModel.ModelRole },
        { label: qsTr("Connected stream"), role: DeviceModel.StreamIndexRole, kind: "stream" },
        { label: qsTr("Lost packets"), role: DeviceModel.LostPacketCountRole },
        { label: qsTr("Average latency"), role: DeviceModel.LatencyAvgMsRole },
        { label: qsTr("Variable latency"), role: DeviceModel.LatencyVarMsRole },
        { label: qsTr("Online"), role: DeviceModel.OnlineStatusRole },
        { label: qsTr("Settings"), kind: "title" },
        { label: qsTr("Controlled by TEZ"), role: DeviceModel.UseAppSettingsRole },
        { label: qsTr("Position"), role: DeviceModel.CoordinatesRole, empty: "(--, --)" },
        { label: qsTr("Rotation"), role: DeviceModel.RotationRole, empty: "---°", suffix: "°" },
        { label: qsTr("Zoom"), role: DeviceModel.ZoomRole, empty: "---x", suffix: "x" },
        { label: qsTr("TEZ Settings"), role: DeviceModel.AppSettingsRole, empty: root.noPlacement,
          enabledWhenApp: true },
        { label: qsTr("Console Settings"), role: DeviceModel.FixtureSettingsRole,
          empty: root.noPlacement, enabledWhenApp: false }
    ]

    // The text of a value: placements on three lines, rectangles, points and sizes by their
    // parts, numbers with two decimals, anything else as its own text.
    function formatValue(value: var, empty: string, suffix: string): string {
        if (value === undefined || value === null)
            return empty;
        if (typeof value === "object") {
            if (value.rotation !== undefined && value.zoom !== undefined) {
                return "(" + value.position.x + ", " + value.position.y + ")\r\n"
                        + value.rotation.toFixed(2) + "°\r\n" + value.zoom + "x";
            }
            if (value.x !== undefined && value.width !== undefined) {
                return "(" + value.x + ", " + value.y + ") | " + value.width + " x "
                        + value.height + suffix;
            }
            if (value.x !== undefined)
                return "(" + value.x + ", " + value.y + ")" + suffix;
            if (value.width !== undefined)
                return value.width + " x " + value.height + suffix;
        }
        if (typeof value === "number")
            return value.toFixed(2) + suffix;
        return String(value) + suffix;
    }

    function valueText(role: int, kind: string, empty: string, suffix: string): string {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid)
            return "---";
        const value = FixtureModel.proxyModel.data(current, role);
        if (kind === "stream" && typeof value === "number")
            return String(value);
        return root.formatValue(value, empty, suffix);
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: Spacing.sm
        clip: true

        ColumnLayout {
            width: root.width - 2 * Spacing.sm
            visible: root.hasCurrent
            spacing: Spacing.xs

            Repeater {
                model: root.entries

                delegate: RowLayout {
                    id: entry

                    required property var modelData
                    readonly property bool title: entry.modelData.kind === "title"
                    readonly property bool enabledEntry: entry.modelData.enabledWhenApp === undefined
                                                         || entry.modelData.enabledWhenApp === root.controlledByApp

                    Layout.fillWidth: true
                    spacing: Spacing.sm

                    GC.Label {
                        Layout.preferredWidth: entry.title ? -1 : root.labelWidth
                        Layout.fillWidth: entry.title
                        Layout.alignment: Qt.AlignTop
                        horizontalAlignment: entry.title ? Text.AlignHCenter : Text.AlignRight
                        text: entry.title ? entry.modelData.label : entry.modelData.label + ":"
                        font.bold: true
                        color: entry.title ? Theme.colors.text.active : Theme.colors.text.disabled
                    }
                    GC.Text {
                        objectName: "value" + entry.modelData.label.replace(/ /g, "")
                        Layout.fillWidth: true
                        visible: !entry.title
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        text: entry.title ? ""
                                          : root.valueText(entry.modelData.role,
                                                           entry.modelData.kind ?? "value",
                                                           entry.modelData.empty ?? "---",
                                                           entry.modelData.suffix ?? "")
                        color: entry.enabledEntry ? Theme.colors.text.basic : Theme.colors.text.disabled
                    }
                }
            }
        }
    }

    TextMetrics {
        id: widestLabel

        font.bold: true
        font.pixelSize: Typography.normal
        text: qsTr("Controlled by TEZ") + ":"
    }

    TextMetrics {
        id: streamLabel

        font: widestLabel.font
        text: qsTr("Connected stream") + ":"
    }

    GC.Text {
        objectName: "prompt"
        anchors.centerIn: parent
        visible: !root.hasCurrent
        text: qsTr("Select a fixture from the list")
        color: Theme.colors.text.disabled
    }

    Connections {
        target: FixtureModel.proxyModel

        function onDataChanged() {
            if (FixtureModel.selectionModel.currentIndex.valid)
                ++root.updateToken;
        }
    }
}
