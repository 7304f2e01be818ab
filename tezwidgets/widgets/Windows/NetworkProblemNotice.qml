import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.EthernetModel 1.0

// Says that the controller cannot hear the segment although its interface is usable (another
// controller on this host holding the protocol's ports, a refused join), as the library found
// it. Opens once for each new problem; the state line under the peers keeps showing it.
GC.Popup {
    id: root

    readonly property string problem: EthernetModel.interfaceProblem

    modal: true
    padding: Spacing.md
    // As large as its text, not as the popup's default background.
    implicitWidth: content.implicitWidth + root.leftPadding + root.rightPadding
    implicitHeight: content.implicitHeight + root.topPadding + root.bottomPadding
    onProblemChanged: {
        if (root.problem !== "")
            root.open();
        else
            root.close();
    }
    Component.onCompleted: {
        if (root.problem !== "")
            root.open();
    }

    contentItem: Column {
        id: content

        spacing: Spacing.md

        GC.Label {
            objectName: "networkProblemText"
            text: qsTr("The fixtures and the other controllers cannot be heard:") + "\n"
                  + root.problem
        }
        GC.Button {
            objectName: "networkNoticeButton"
            anchors.horizontalCenter: content.horizontalCenter
            text: qsTr("OK")
            onClicked: root.close()
        }
    }
}
