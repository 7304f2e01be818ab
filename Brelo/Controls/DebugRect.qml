import QtQuick
import QtQuick as QQ

// Development aid: outlines its parent and shows the parent's size.
QQ.Rectangle {
    id: root

    anchors.fill: parent
    color: "transparent"
    border.width: 1
    border.color: "red"

    QQ.Text {
        text: Math.round(root.width) + "×" + Math.round(root.height)
        color: "red"
        font.pixelSize: 10
    }
}
