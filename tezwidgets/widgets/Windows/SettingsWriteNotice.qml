import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodules.Settings 1.0

// Says once that the settings store cannot be written, so that a choice made now is not taken
// for saved. The store reports its first failure only, so this opens at most once.
GC.Popup {
    id: root

    readonly property string failure: Settings.writeFailure

    modal: true
    padding: Spacing.md
    // As large as its text, not as the popup's default background.
    implicitWidth: content.implicitWidth + root.leftPadding + root.rightPadding
    implicitHeight: content.implicitHeight + root.topPadding + root.bottomPadding
    onFailureChanged: root.open()
    Component.onCompleted: {
        if (root.failure !== "")
            root.open();
    }

    contentItem: Column {
        id: content

        spacing: Spacing.md

        GC.Label {
            text: qsTr("The settings cannot be saved to %1.").arg(root.failure) + "\n"
                  + qsTr("Choices made now are lost when the program ends.")
        }
        GC.Button {
            objectName: "settingsNoticeButton"
            anchors.horizontalCenter: content.horizontalCenter
            text: qsTr("OK")
            onClicked: root.close()
        }
    }
}
