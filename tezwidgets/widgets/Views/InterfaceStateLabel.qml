import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets
import tezmodels.EthernetModel 1.0

// How the protocol's interface is doing, as the library reports it, at the foot of the peer
// list: "eth1: connected", or why no fixture or controller can be heard ("eth1: link down",
// "eth1: no IPv4 address, waiting"). A problem on a usable interface (the ports taken by another
// controller on this host) turns it into a warning, with the reason under the pointer.
GC.Label {
    id: root

    readonly property bool warning: EthernetModel.interfaceProblem !== ""

    visible: root.text !== ""
    leftPadding: Spacing.sm
    rightPadding: Spacing.sm
    text: EthernetModel.interfaceState
    elide: Text.ElideRight
    color: root.warning ? StreamTheme.readableOn(Theme.colors.danger.basic) : Theme.colors.text.basic
    font.bold: root.warning
    ToolTip.visible: hover.hovered && (root.warning || root.truncated)
    ToolTip.text: root.warning ? root.text + "\n" + EthernetModel.interfaceProblem : root.text
    ToolTip.delay: 300
    background: Rectangle {
        color: root.warning ? Theme.colors.danger.basic : Theme.colors.background.basic
        opacity: root.warning ? 1 : 0.85
    }

    HoverHandler {
        id: hover
    }
}
