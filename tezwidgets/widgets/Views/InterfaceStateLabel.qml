import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.EthernetModel 1.0

// How the protocol's interface is doing, at the foot of the peer list: "eth1: connected", or why no
// fixture or controller can be heard ("eth1: link down", "eth1: no IPv4 address, waiting").
GC.Label {
    id: root

    visible: root.text !== ""
    leftPadding: Spacing.sm
    rightPadding: Spacing.sm
    text: EthernetModel.interfaceState
    elide: Text.ElideRight
    background: Rectangle {
        color: Theme.colors.background.basic
        opacity: 0.85
    }
}
