import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import tezwidgets

// The peer pane: the controllers on the segment, and the details of the current one.
GC.SplitView {
    id: root

    property var model

    orientation: Qt.Horizontal

    PeerListView {
        SplitView.preferredWidth: root.width * 3 / 5
        SplitView.minimumWidth: 460
    }
    PeerDetailView {
        SplitView.preferredWidth: root.width * 2 / 5
        SplitView.minimumWidth: 360
        SplitView.fillWidth: true
    }
}
