import QtQuick
import tezwidgets

// A header cell of the fixture list: a tap asks to sort by its column.
PeerHeaderCell {
    id: root

    signal tapped()

    TapHandler {
        onTapped: (eventPoint, button) => root.tapped()
    }
}
