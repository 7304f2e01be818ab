import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodules.Settings 1.0

// Says that a store of the program's cannot be written, so that a choice made now is not taken
// for saved: the settings by default, or another store through the three texts. It opens
// whenever the failure changes to a new one, so a store that reports each cause once is shown
// each cause once, and it closes when the store writes again (the failure becomes empty).
GC.Popup {
    id: root

    // What cannot be written and why; empty while writing works.
    property string failure: Settings.writeFailure
    // The first line, with %1 for the failure.
    property string headline: qsTr("The settings cannot be saved to %1.")
    property string consequence: qsTr("Choices made now are lost when the program ends.")

    modal: true
    padding: Spacing.md
    // As large as its text, not as the popup's default background.
    implicitWidth: content.implicitWidth + root.leftPadding + root.rightPadding
    implicitHeight: content.implicitHeight + root.topPadding + root.bottomPadding
    onFailureChanged: {
        if (root.failure !== "")
            root.open();
        else
            root.close();
    }
    Component.onCompleted: {
        if (root.failure !== "")
            root.open();
    }

    contentItem: Column {
        id: content

        spacing: Spacing.md

        GC.Label {
            id: message

            // As wide as the text, but a long path and reason wrap inside the window.
            width: Math.min(message.implicitWidth,
                            (root.parent ? root.parent.width : message.implicitWidth) - 2 * Spacing.xl)
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: root.headline.arg(root.failure) + "\n" + root.consequence
        }
        GC.Button {
            objectName: "settingsNoticeButton"
            anchors.horizontalCenter: content.horizontalCenter
            text: qsTr("OK")
            onClicked: root.close()
        }
    }
}
