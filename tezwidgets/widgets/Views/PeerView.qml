import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// The peer pane: the controllers on the segment, and the details of the current one.
GC.SplitView {
    id: root

    property var model
    readonly property SplitStateKeeper keeper: SplitStateKeeper {
        split: root
        key: "layout/peerSplit"
    }

    orientation: Qt.Horizontal

    PeerListView {
        id: peerList

        objectName: "peerListView"
        SplitView.preferredWidth: Math.max(250, root.width - 324)
        SplitView.minimumWidth: 250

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
        objectName: "peerDetailView"
        SplitView.minimumWidth: 200
        SplitView.fillWidth: true
    }
}
