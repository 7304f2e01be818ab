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
        SplitView.fillWidth: true
        SplitView.minimumWidth: 250
    }
    PeerDetailView {
        objectName: "peerDetailView"
        SplitView.preferredWidth: 320
        SplitView.minimumWidth: 200
    }
}
