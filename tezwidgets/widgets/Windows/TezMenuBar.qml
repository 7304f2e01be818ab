import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import tezwidgets
import tezmodels.DeviceModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodules.Settings 1.0
import tezmodules.UpdateManager 1.0

// The main window's menus. What opens windows and dialogs is the window's business; the bar
// only asks for it.
GC.MenuBar {
    id: root

    property bool logVisible: false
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
            objectName: "quitAction"
            text: qsTr("&Quit")
            shortcut: StandardKey.Quit
            onTriggered: root.quitRequested()
        }
    }
    GC.Menu {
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
            shortcut: "Ctrl+S"
            onTriggered: {
                const table = FixtureModel.sourceModel as DeviceModel
                table.snapEnabled = !table.snapEnabled
            }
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

    // A checkable action flips its own mark when triggered; these put the mark back on what it
    // shows, also when that changes elsewhere.
    Binding {
        snapAction.checked: (FixtureModel.sourceModel as DeviceModel).snapEnabled
    }
    Binding {
        logAction.checked: root.logVisible
    }
}
