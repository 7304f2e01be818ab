import QtQuick
import QtQuick.Controls
import tezwidgets

// A header cell of the fixture list: a tap asks to sort by its column; a tooltip, where given,
// says what the column shows.
PeerHeaderCell {
    id: root

    property string toolTip

    signal tapped()

    ToolTip.visible: tipHover.hovered && root.toolTip !== ""
    ToolTip.text: root.toolTip
    ToolTip.delay: 500

    HoverHandler {
        id: tipHover
    }
    TapHandler {
        onTapped: (eventPoint, button) => root.tapped()
    }
}
