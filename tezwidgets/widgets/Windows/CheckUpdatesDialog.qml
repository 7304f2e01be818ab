import QtQuick
import Brelo.Controls as GC
import tezmodules.Settings 1.0
import tezmodules.UpdateManager 1.0

// Asked once, when the preference to check at start-up has never been stored.
GC.Dialog {
    id: root

    title: qsTr("Check for Updates")
    message: qsTr("Do you want to check for updates at startup?")
    modal: true
    acceptText: qsTr("Yes")
    rejectText: qsTr("No")

    onAccepted: {
        Settings.setCheckForUpdates(true);
        UpdateManager.checkForUpdates();
    }
    onRejected: Settings.setCheckForUpdates(false)

    Connections {
        target: Settings

        function onCheckForUpdatesUndefined() {
            root.open();
        }
    }
}
