pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0
import tezwidgets

// The details of the current fixture. Of its two placements the one not in force is greyed:
// this application's while the fixture follows its console, and the console's otherwise.
GC.Rectangle {
    id: root

    // Counted up on every data change of the current fixture, so that the values are read
    // again (the proxy's queries do not notify).
    property int updateToken: 0
    // 150, or wider where a label would not fit (the two longest labels, in bold).
    readonly property int fontSize: 14
    // Wide enough for the two longest labels, in bold; narrower than the 150 pixels of old, so
    // that the panel fits beside the list on a small window.
    readonly property int labelWidth: Math.max(Math.ceil(widestLabel.advanceWidth),
                                               Math.ceil(streamLabel.advanceWidth))
    readonly property bool hasCurrent: FixtureModel.selectionModel.currentIndex.valid
    readonly property bool controlledByApp: {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        return current.valid
                && FixtureModel.proxyModel.data(current, DeviceModel.UseAppSettingsRole) === true;
    }
    // Placements on one line, so that the whole panel fits a 720-pixel window.
    readonly property string noPlacement: "(xx, yy)  angle°  ---x"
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
          enabledWhenApp: true, kind: "request" },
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
                return "(" + value.position.x + ", " + value.position.y + ")  "
                        + value.rotation.toFixed(2) + "°  " + value.zoom + "x";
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

    // The placement this application asks for, as numbers for the entry fields.
    readonly property var request: {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid)
            return { x: 0, y: 0, rotation: 0, zoom: 1 };
        const settings = FixtureModel.proxyModel.data(current, DeviceModel.AppSettingsRole);
        return {
            x: settings.position.x,
            y: settings.position.y,
            rotation: settings.rotation,
            zoom: settings.zoom
        };
    }

    // Writes one part of the current fixture's request, as one step of the undo history.
    function applyRequest(part: string, value: real) {
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid || !root.controlledByApp)
            return;
        PlacementHistory.seal();
        const before = PlacementHistory.snapshot([current.row]);
        const settings = FixtureModel.proxyModel.data(current, DeviceModel.AppSettingsRole);
        if (part === "x")
            settings.position = Qt.point(Math.round(value), settings.position.y);
        else if (part === "y")
            settings.position = Qt.point(settings.position.x, Math.round(value));
        else if (part === "rotation")
            settings.rotation = value;
        else if (part === "zoom")
            settings.zoom = value;
        FixtureModel.proxyModel.setData(current, settings, DeviceModel.AppSettingsRole);
        PlacementHistory.record(before, "");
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
                    readonly property bool title: entry.modelData.kind === "title"
                    readonly property bool editable: entry.modelData.kind === "request"
                                                     && root.controlledByApp
                    readonly property bool enabledEntry: entry.modelData.enabledWhenApp === undefined
                                                         || entry.modelData.enabledWhenApp === root.controlledByApp

                    Layout.fillWidth: true
                    spacing: Spacing.sm

                    GC.Label {
                        Layout.preferredWidth: entry.title ? -1 : root.labelWidth
                        Layout.fillWidth: entry.title
                        Layout.alignment: entry.editable ? Qt.AlignVCenter : Qt.AlignTop
                        horizontalAlignment: entry.title ? Text.AlignHCenter : Text.AlignRight
                        text: entry.title ? entry.modelData.label : entry.modelData.label + ":"
                        font.bold: true
                        font.pixelSize: root.fontSize
                        color: entry.title ? Theme.colors.text.active : StreamTheme.mutedText
                    }
                    ElidedText {
                        objectName: "value" + entry.modelData.label.replace(/ /g, "")
                        Layout.fillWidth: true
                        visible: !entry.title && !entry.editable
                        horizontalAlignment: Text.AlignLeft
                        font.pixelSize: root.fontSize
                        text: entry.title ? ""
                                          : root.valueText(entry.modelData.role,
                                                           entry.modelData.kind ?? "value",
                                                           entry.modelData.empty ?? "---",
                                                           entry.modelData.suffix ?? "")
                        // The placement not in force is toned down and slanted.
                        color: entry.enabledEntry ? Theme.colors.text.basic : StreamTheme.mutedText
                        font.italic: !entry.enabledEntry
                    }
                    // The request as numbers: Enter applies a field, Escape puts it back. Made
                    // only for its own entry.
                    Loader {
                        objectName: entry.modelData.kind === "request" ? "requestFields" : ""
                        Layout.fillWidth: true
                        active: entry.modelData.kind === "request"
                        visible: entry.editable

                        sourceComponent: GridLayout {
                            columns: 2
                            columnSpacing: Spacing.xs
                            rowSpacing: 2

                            PlacementField {
                                objectName: "requestX"
                                label: qsTr("X")
                                value: String(root.request.x)
                                validator: IntValidator {
                                    bottom: -100000
                                    top: 100000
                                }
                                onApplied: (number) => root.applyRequest("x", number)
                            }
                            PlacementField {
                                objectName: "requestY"
                                label: qsTr("Y")
                                value: String(root.request.y)
                                validator: IntValidator {
                                    bottom: -100000
                                    top: 100000
                                }
                                onApplied: (number) => root.applyRequest("y", number)
                            }
                            PlacementField {
                                objectName: "requestRotation"
                                label: qsTr("Rot.")
                                value: root.request.rotation.toFixed(2)
                                validator: DoubleValidator {
                                    bottom: -360
                                    top: 360
                                    decimals: 2
                                    notation: DoubleValidator.StandardNotation
                                }
                                onApplied: (number) => root.applyRequest("rotation", number)
                            }
                            PlacementField {
                                objectName: "requestZoom"
                                label: qsTr("Zoom")
                                value: String(Math.round(root.request.zoom * 1000) / 1000)
                                validator: DoubleValidator {
                                    bottom: 0.01
                                    top: 100
                                    decimals: 3
                                    notation: DoubleValidator.StandardNotation
                                }
                                onApplied: (number) => root.applyRequest("zoom", number)
                            }
                        }
                    }
                }
            }
        }
    }

    TextMetrics {
        id: widestLabel

        font.bold: true
        font.pixelSize: root.fontSize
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

        // Only a change of the current fixture's row: a group drag changes hundreds of rows
        // at each step, and reading every value again for each would stall the window.
        function onDataChanged(topLeft: var, bottomRight: var) {
            const current = FixtureModel.selectionModel.currentIndex;
            if (current.valid && current.row >= topLeft.row && current.row <= bottomRight.row)
                ++root.updateToken;
        }
    }
}
