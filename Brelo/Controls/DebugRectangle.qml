import QtQuick
import QtQuick as QQ

// Development aid: outlines toFill (by default the parent) above everything else in it.
QQ.Rectangle {
    id: root

    property QQ.Item toFill: root.parent
    property color customColor: "yellow"
    property int customThickness: 1

    anchors.fill: root.toFill
    z: 200
    color: "transparent"
    border.width: root.customThickness
    border.color: root.customColor
}
