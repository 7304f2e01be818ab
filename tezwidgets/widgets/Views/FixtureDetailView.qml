pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodels.Placement 1.0
import tezwidgets

// The details of the current fixture. Of its two placements the one not in force is greyed:
// this application's while the fixture follows its console, and the console's otherwise.
GC.Rectangle {
    id: root

    // Counted up on every data change of the current fixture, so that the values are read
    // again (the proxy's queries do not notify).
    property int updateToken: 0
    // Where the keyboard goes when a field is done with: the preview.
    property Item focusTarget
    // Counted up on every change of the selection or the current index.
    property int selectionToken: 0
    // How many fixtures the fields act on: the movable selection when the current fixture is
    // in it, else the current one alone.
    readonly property int sharedCount: {
        void root.selectionToken;
        const current = FixtureModel.selectionModel.currentIndex;
        return current.valid && FixtureModel.selectionModel.isSelected(current)
                ? Placement.movableCount() : 1;
    }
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
    // kind: "title", "value", "stream" (the stream index, a whole number), or one of the
    // measurements: "roundtrip", "requests", "datagrams". The controller cannot learn whether
    // the fixture received its pixel data (nothing acknowledges it), so no entry claims a loss
    // of pixel packets: the status requests left unanswered are what is measured of the link.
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
        { label: qsTr("Round trip"), kind: "roundtrip" },
        { label: qsTr("Unanswered"), kind: "requests" },
        { label: qsTr("Pixel data"), kind: "datagrams" },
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

    // The text of a value: placements on one line, rectangles, points and sizes by their parts,
    // numbers with two decimals, times as day and time, anything else as its own text.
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
        // Short enough for the narrow panel of a small window.
        if (value instanceof Date)
            return Qt.formatDateTime(value, "dd MMM hh:mm:ss") + suffix;
        return String(value) + suffix;
    }

    // Where the fixture is placed as the preview shows it (what it was asked for, or what it
    // reports until it is asked), as numbers for the entry fields, which change it from there.
    readonly property var request: {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid)
            return { x: 0, y: 0, rotation: 0, zoom: 1 };
        const settings = Placement.shownPlacement(current.row);
        return {
            x: settings.position.x,
            y: settings.position.y,
            rotation: settings.rotation,
            zoom: settings.zoom
        };
    }

    // Writes one part of the request of the selection (the current fixture when it is not
    // selected), as one step of the undo history.
    function applyRequest(part: string, text: string) {
        if (root.controlledByApp)
            Placement.applyEntry(part, text);
    }

    // The keyboard goes back to the preview, so that arrows and Undo act on fixtures again.
    function giveBackFocus() {
        if (root.focusTarget)
            root.focusTarget.forceActiveFocus(Qt.OtherFocusReason);
    }

    // A measurement of the current fixture as text; "not measured" where nothing measured it.
    function measurementText(kind: string): string {
        const current = FixtureModel.selectionModel.currentIndex;
        const data = (role) => FixtureModel.proxyModel.data(current, role);
        const measured = (value) => value !== undefined && value !== null;
        if (kind === "roundtrip") {
            const mean = data(DeviceModel.RoundTripMeanMsRole);
            const deviation = data(DeviceModel.RoundTripDeviationMsRole);
            if (!measured(mean) || !measured(deviation))
                return qsTr("not measured");
            return qsTr("%1 ± %2 ms").arg(mean.toFixed(2)).arg(deviation.toFixed(2));
        }
        if (kind === "requests") {
            const unanswered = data(DeviceModel.StatusRequestsUnansweredRole);
            const sent = data(DeviceModel.StatusRequestsSentRole);
            if (!measured(unanswered) || !measured(sent))
                return qsTr("not measured");
            return qsTr("%1 of %2").arg(unanswered).arg(sent);
        }
        const written = data(DeviceModel.DatagramsWrittenPerSecondRole);
        const failed = data(DeviceModel.DatagramsFailedPerSecondRole);
        if (!measured(written) || !measured(failed))
            return qsTr("not measured");
        return qsTr("%1/s, %2 failed").arg(written.toFixed(1)).arg(failed.toFixed(1));
    }

    // What a measurement is, for its tooltip; empty for the other entries.
    function measurementHint(kind: string): string {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid)
            return "";
        if (kind === "roundtrip") {
            const samples = FixtureModel.proxyModel.data(current, DeviceModel.RoundTripSamplesRole);
            if (samples === undefined || samples === null)
                return qsTr("From a status request to the fixture's answer. Nothing measured "
                            + "yet.");
            if (samples === 0)
                return qsTr("From a status request to the fixture's answer. No answer came in the "
                            + "last seconds, so there is nothing to measure.");
            return qsTr("From a status request to the fixture's answer: mean and standard "
                        + "deviation of the last %n answer(s).", "", samples);
        }
        if (kind === "requests")
            return qsTr("Status requests the fixture did not answer, of those sent since it "
                        + "appeared. Pixel data is not acknowledged, so its loss at the fixture "
                        + "is not known.");
        if (kind === "datagrams")
            return qsTr("Pixel datagrams per second that the system took for sending, and those "
                        + "it refused (failed).");
        return "";
    }

    function valueText(role: int, kind: string, empty: string, suffix: string): string {
        void root.updateToken;
        const current = FixtureModel.selectionModel.currentIndex;
        if (!current.valid)
            return "---";
        if (kind === "roundtrip" || kind === "requests" || kind === "datagrams")
            return root.measurementText(kind);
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
        // Always there while not every line fits, so that a cut last line reads as more below.
        ScrollBar.vertical.policy: scroller.contentHeight > scroller.availableHeight
                                   ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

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
                                          : root.valueText(entry.modelData.role ?? -1,
                                                           entry.modelData.kind ?? "value",
                                                           entry.modelData.empty ?? "---",
                                                           entry.modelData.suffix ?? "")
                        hint: root.measurementHint(entry.modelData.kind ?? "")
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

                        // One field a line, so that each is wide enough for its longest
                        // value however narrow the pane.
                        sourceComponent: GridLayout {
                            columns: 1
                            columnSpacing: Spacing.xs
                            rowSpacing: 2

                            GC.Label {
                                objectName: "selectionHint"
                                Layout.fillWidth: true
                                visible: root.sharedCount > 1
                                wrapMode: Text.Wrap
                                text: qsTr("All %1 selected").arg(root.sharedCount)
                                font.pixelSize: 12
                                color: StreamTheme.mutedText
                            }
                            PlacementField {
                                objectName: "requestX"
                                label: qsTr("X")
                                value: String(root.request.x)
                                onApplied: (text) => root.applyRequest("x", text)
                                onFinished: root.giveBackFocus()
                            }
                            PlacementField {
                                objectName: "requestY"
                                label: qsTr("Y")
                                value: String(root.request.y)
                                onApplied: (text) => root.applyRequest("y", text)
                                onFinished: root.giveBackFocus()
                            }
                            PlacementField {
                                objectName: "requestRotation"
                                label: qsTr("Rot.")
                                value: root.request.rotation.toFixed(2)
                                onApplied: (text) => root.applyRequest("rotation", text)
                                onFinished: root.giveBackFocus()
                            }
                            PlacementField {
                                objectName: "requestZoom"
                                label: qsTr("Zoom")
                                value: String(Math.round(root.request.zoom * 1000) / 1000)
                                onApplied: (text) => root.applyRequest("zoom", text)
                                onFinished: root.giveBackFocus()
                            }
                        }
                    }
                }
            }
            GC.Text {
                Layout.topMargin: Spacing.sm
                text: qsTr("Output")
                font.bold: true
                font.pixelSize: root.fontSize
            }
            FixtureOutputControls {
                objectName: "fixtureOutputControls"
                fixtureId: {
                    void root.updateToken;
                    const current = FixtureModel.selectionModel.currentIndex;
                    return current.valid
                            ? String(FixtureModel.proxyModel.data(current, DeviceModel.IdRole))
                            : "";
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
    // Another fixture made current (a click in the list or the preview) ends the typing: the
    // keyboard goes to the preview rather than stay in a field of the fixture before.
    Connections {
        target: FixtureModel.selectionModel

        function onCurrentChanged() {
            ++root.selectionToken;
            for (let item = root.Window.activeFocusItem; item; item = item.parent) {
                if (item === root) {
                    root.giveBackFocus();
                    return;
                }
            }
        }
        function onSelectionChanged() {
            ++root.selectionToken;
        }
    }
}
