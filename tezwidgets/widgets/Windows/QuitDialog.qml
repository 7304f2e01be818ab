import QtQuick
import Brelo.Controls as GC
import tezmodules.Notifier 1.0

// Asks before quitting. Ok asks the backend to shut down; the application ends once it has.
GC.Dialog {
    id: root

    property bool closingConfirmed: false

    title: qsTr("Quit ") + Application.displayName
    message: qsTr("Are you sure you want to quit ") + Application.displayName + "?"
    modal: true

    onAccepted: {
        root.closingConfirmed = true;
        Notifier.requestShutdown();
    }
    onRejected: root.closingConfirmed = false
}
