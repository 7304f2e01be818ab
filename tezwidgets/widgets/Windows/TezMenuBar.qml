import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Brelo.Controls as GC
import tezwidgets
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodels.Placement 1.0
import tezmodules.OutputControls 1.0
import tezmodules.Settings 1.0
import tezmodules.StreamHandler 1.0
import tezmodules.UpdateManager 1.0

// The main window's menus. What opens windows and dialogs is the window's business; the bar
// only asks for it.
GC.MenuBar {
    id: root

    property bool logVisible: false
    readonly property DeviceModel devices: FixtureModel.sourceModel as DeviceModel
    // Where the placement commands act.
    required property StreamView streamView

    signal preferencesRequested()
    signal quitRequested()
    signal logVisibilityRequested(bool visible)
    signal aboutRequested()
    signal aboutQtRequested()

    GC.Menu {
        title: qsTr("&File")

        Action {
            objectName: "preferencesAction"
            text: qsTr("&Preferences")
            shortcut: StandardKey.Preferences
            onTriggered: root.preferencesRequested()
        }
        GC.MenuSeparator {}
        Action {
            objectName: "exportLayoutAction"
            text: qsTr("Export Layout...")
            onTriggered: exportDialog.open()
        }
        Action {
            objectName: "importLayoutAction"
            text: qsTr("Import Layout...")
            enabled: !root.devices.importPending
            onTriggered: importDialog.open()
        }
        // The layout is saved by itself shortly after every change; this saves it at once.
        Action {
            objectName: "saveLayoutAction"
            text: qsTr("&Save Layout")
            shortcut: StandardKey.Save
            onTriggered: root.devices.saveLayout()
        }
        GC.MenuSeparator {}
        Action {
            objectName: "quitAction"
            text: qsTr("&Quit")
            shortcut: StandardKey.Quit
            onTriggered: root.quitRequested()
        }
    }
    GC.Menu {
        objectName: "editMenu"
        title: qsTr("Edit")

        GC.MenuItem {
            action: root.streamView.actions.undo
        }
        GC.MenuItem {
            action: root.streamView.actions.redo
        }
        GC.MenuSeparator {}
        Action {
            id: snapAction

            objectName: "snapAction"
            text: qsTr("&Snap enabled")
            checkable: true
            onTriggered: {
                const table = FixtureModel.sourceModel as DeviceModel
                table.snapEnabled = !table.snapEnabled
            }
        }
        GC.MenuSeparator {}
        Action {
            objectName: "arrangeAction"
            text: qsTr("Arrange Unplaced Fixtures")
            // One step of the placement history, so that an arrangement can be undone.
            onTriggered: root.devices.arrangeUnplacedFixtures(
                             StreamHandler.sink ? StreamHandler.sink.videoSize : Qt.size(0, 0))
        }
        Action {
            objectName: "gridAction"
            text: qsTr("Lay Out as a &Grid...")
            enabled: root.streamView.movableCount >= 1
            onTriggered: gridDialog.open()
        }
        Action {
            objectName: "forgetAction"
            // Undoable, like every layout action.
            text: qsTr("Forget Fixture")
            enabled: FixtureModel.selectionModel.hasSelection
            onTriggered: root.devices.forgetFixtures(FixtureModel.selectionModel.selectedIndexes)
        }
        GC.MenuSeparator {}
        StreamArrangeMenu {
            title: qsTr("&Align")
            actions: [root.streamView.actions.alignLeft, root.streamView.actions.alignRight,
                      root.streamView.actions.alignTop, root.streamView.actions.alignBottom,
                      root.streamView.actions.alignHorizontalCenters,
                      root.streamView.actions.alignVerticalCenters]
        }
        StreamArrangeMenu {
            title: qsTr("&Distribute")
            actions: [root.streamView.actions.distributeHorizontally,
                      root.streamView.actions.distributeVertically]
        }
        GC.MenuItem {
            action: root.streamView.actions.rotateClockwise
        }
        GC.MenuItem {
            action: root.streamView.actions.rotateCounterClockwise
        }
    }
    GC.Menu {
        title: qsTr("&View")

        Action {
            id: logAction

            objectName: "showLogAction"
            text: qsTr("&Show Log")
            checkable: true
            shortcut: "Ctrl+L"
            onTriggered: root.logVisibilityRequested(!root.logVisible)
        }
        GC.MenuItem {
            action: root.streamView.actions.fit
        }
    }
    // The output controls. Each shortcut takes two modifiers, so that none is hit by accident.
    GC.Menu {
        title: qsTr("&Output")

        Action {
            objectName: "blackoutAction"
            text: OutputControls.blackout ? qsTr("Lift &Blackout") : qsTr("&Blackout")
            shortcut: "Ctrl+Shift+B"
            onTriggered: OutputControls.setBlackout(!OutputControls.blackout)
        }
        Action {
            objectName: "freezeAction"
            text: OutputControls.freeze ? qsTr("Un&freeze") : qsTr("&Freeze")
            shortcut: "Ctrl+Shift+F"
            onTriggered: OutputControls.setFreeze(!OutputControls.freeze)
        }
        Action {
            objectName: "testOffAction"
            text: qsTr("End &Test Pattern")
            enabled: OutputControls.test !== "off"
            shortcut: "Ctrl+Shift+T"
            onTriggered: OutputControls.setTest("off")
        }
        GC.MenuSeparator {}
        Action {
            objectName: "identifyAction"
            text: qsTr("&Identify Selected Fixtures")
            enabled: FixtureModel.selectionModel.hasSelection
            shortcut: "Ctrl+Shift+I"
            onTriggered: {
                const ids = new Set();
                for (const index of FixtureModel.selectionModel.selectedIndexes)
                    ids.add(String(FixtureModel.proxyModel.data(index, DeviceModel.IdRole)));
                for (const id of ids)
                    OutputControls.toggleIdentify(id);
            }
        }
        GC.MenuSeparator {}
        Action {
            objectName: "clearOutputAction"
            text: qsTr("&Clear All Overrides")
            enabled: OutputControls.active
            shortcut: "Ctrl+Shift+Backspace"
            onTriggered: OutputControls.clearAll()
        }
    }
    GC.Menu {
        title: qsTr("&Help")

        Action {
            text: qsTr("&About")
            onTriggered: root.aboutRequested()
        }
        Action {
            text: qsTr("About Qt")
            onTriggered: root.aboutQtRequested()
        }
        GC.MenuSeparator {}
        Action {
            text: qsTr("&Get Support")
            onTriggered: Qt.openUrlExternally(Settings.getSupportPageUrl())
        }
        GC.MenuSeparator {}
        Action {
            text: qsTr("Check for Updates...")
            onTriggered: UpdateManager.checkForUpdates(true)
        }
    }

    FileDialog {
        id: exportDialog

        objectName: "exportDialog"
        title: qsTr("Export Layout")
        fileMode: FileDialog.SaveFile
        defaultSuffix: "json"
        nameFilters: [qsTr("Layout files (*.json)")]
        onAccepted: layoutReport.show(root.devices.exportLayout(exportDialog.selectedFile))
    }
    FileDialog {
        id: importDialog

        objectName: "importDialog"
        title: qsTr("Import Layout")
        fileMode: FileDialog.OpenFile
        nameFilters: [qsTr("Layout files (*.json)")]
        // Shown first with importPreviewReady, then applied or dropped; reported with
        // layoutImported.
        onAccepted: root.devices.importLayout(importDialog.selectedFile)
    }
    ImportPreviewDialog {
        id: importPreview

        objectName: "importPreview"
        anchors.centerIn: Overlay.overlay
        onAccepted: root.devices.applyImport()
        onRejected: root.devices.cancelImport()
    }
    GridLayoutDialog {
        id: gridDialog

        objectName: "gridDialog"
        anchors.centerIn: Overlay.overlay
        frameSize: Placement.frameSize
    }
    LayoutRecoveryDialog {
        id: recoveryDialog

        objectName: "recoveryDialog"
        anchors.centerIn: Overlay.overlay
        notice: root.devices.layoutNotice
        backup: root.devices.layoutBackup
        movedAside: root.devices.layoutMovedAside
        onLoadRequested: (file) => root.devices.importLayout(file)
        onClosed: root.devices.dismissLayoutNotice()
    }
    // What an export or import did, and once at the start why the layout file was not read.
    MessageDialog {
        id: layoutReport

        function show(report: string) {
            layoutReport.text = report;
            layoutReport.open();
        }

        objectName: "layoutReport"
        title: qsTr("Layout")
        buttons: MessageDialog.Ok
        // Once the window is up, so that the dialog has one to open in. With something to
        // recover from, the recovery dialog asks instead.
        Component.onCompleted: {
            if (root.devices.layoutNotice === "")
                return;
            if (root.devices.layoutBackup.toString() !== ""
                    || root.devices.layoutMovedAside.toString() !== "")
                Qt.callLater(() => recoveryDialog.open());
            else
                Qt.callLater(() => layoutReport.show(root.devices.layoutNotice));
        }
        onAccepted: root.devices.dismissLayoutNotice()
    }
    Connections {
        function onLayoutImported(report: string) {
            layoutReport.show(report);
        }
        function onImportPreviewReady(path: string, moving: int, lines: list<string>,
                                      entries: int) {
            importPreview.show(path, moving, lines, entries);
        }

        target: root.devices
    }

    // A checkable action flips its own mark when triggered; these put the mark back on what it
    // shows, also when that changes elsewhere.
    Binding {
        snapAction.checked: (FixtureModel.sourceModel as DeviceModel).snapEnabled
    }
    Binding {
        logAction.checked: root.logVisible
    }
}
