import QtQuick
import Brelo.Controls as GC
import tezwidgets

// One cell of the peer list's header: it only changes colour under the pointer.
GC.Rectangle {
    id: root

    property string text
    // What the header text needs, its margins included.
    readonly property real textWidth: Math.ceil(label.implicitWidth) + 4

    border.width: 0
    radius: 0
    color: hover.hovered ? StreamTheme.theme.hovered : StreamTheme.theme.disabled

    GC.Text {
        id: label

        objectName: "headerText"
        anchors.fill: parent
        anchors.leftMargin: 2
        anchors.rightMargin: 2
        text: root.text
        font.bold: true
        elide: Text.ElideRight
        color: StreamTheme.readableOn(root.color)
    }

    HoverHandler {
        id: hover

        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        cursorShape: Qt.PointingHandCursor
    }
    HoverHandler {
        acceptedDevices: PointerDevice.Stylus
        cursorShape: Qt.CrossCursor
    }
}
