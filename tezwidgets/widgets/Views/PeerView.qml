import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// The peer pane: the controllers on the segment, and the details of the current one.
GC.SplitView {
    id: root

    property var model

    orientation: Qt.Horizontal

    PeerListView {
        id: peerList

        SplitView.preferredWidth: root.width * 3 / 5
        SplitView.minimumWidth: 460

        InterfaceStateLabel {
            id: interfaceState

            objectName: "interfaceStateLabel"
            anchors.left: peerList.left
            anchors.bottom: peerList.bottom
            anchors.margins: Spacing.xs
            width: Math.min(interfaceState.implicitWidth, peerList.width - 2 * Spacing.xs)
        }
    }
    PeerDetailView {
        SplitView.preferredWidth: root.width * 2 / 5
        SplitView.minimumWidth: 360
        SplitView.fillWidth: true
    }
}
