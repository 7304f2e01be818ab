import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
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
        objectName: "peerListView"
        SplitView.preferredWidth: Math.max(250, root.width - 324)
        SplitView.minimumWidth: 250
    }
    PeerDetailView {
        objectName: "peerDetailView"
        SplitView.minimumWidth: 200
        SplitView.fillWidth: true
    }
}
