import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import tezwidgets

// The fixture pane: the sortable list of fixtures, and the details of the current one.
GC.SplitView {
    id: root

    orientation: Qt.Horizontal

    FixtureListView {
        SplitView.preferredWidth: root.width * 3 / 5
        SplitView.minimumWidth: 460
    }
    FixtureDetailView {
        SplitView.preferredWidth: root.width * 2 / 5
        SplitView.minimumWidth: 360
        SplitView.fillWidth: true
    }
}
