pragma ComponentBehavior: Bound

import QtQuick
import QtQuick as QQ
import QtQuick.Effects as QQE
import Brelo.Controls as GC

// An outline made of four strips, each with a thickness of its own, so that a shape scaled
// differently along x and y keeps even strokes. While highlighted, every strip casts a glow
// shifted outwards by half its thickness.
GC.Rectangle {
    id: root

    property real strokeLeft: 1
    property real strokeTop: 1
    property real strokeRight: 1
    property real strokeBottom: 1
    required property color strokeColor
    property bool highlighted: false
    property color highlightShadow: "transparent"
    // The glow's reach; an outline of a small shape takes less, so as not to cover its
    // neighbours.
    property real highlightBlur: 30
    property real highlightSpread: 10

    anchors.fill: parent
    color: "transparent"
    border.width: 0

    // The glows exist only while highlighted: most outlines never are.
    QQ.Loader {
        anchors.fill: parent
        active: root.highlighted
        sourceComponent: QQ.Item {
            QQE.RectangularShadow {
                x: leftStrip.x
                y: leftStrip.y
                width: leftStrip.width
                height: leftStrip.height
                visible: leftStrip.visible
                offset.x: -root.strokeLeft / 2
                color: root.highlightShadow
                blur: root.highlightBlur
                spread: root.highlightSpread
                radius: 0
            }
            QQE.RectangularShadow {
                x: topStrip.x
                y: topStrip.y
                width: topStrip.width
                height: topStrip.height
                visible: topStrip.visible
                offset.y: -root.strokeTop / 2
                color: root.highlightShadow
                blur: root.highlightBlur
                spread: root.highlightSpread
                radius: 0
            }
            QQE.RectangularShadow {
                x: rightStrip.x
                y: rightStrip.y
                width: rightStrip.width
                height: rightStrip.height
                visible: rightStrip.visible
                offset.x: root.strokeRight / 2
                color: root.highlightShadow
                blur: root.highlightBlur
                spread: root.highlightSpread
                radius: 0
            }
            QQE.RectangularShadow {
                x: bottomStrip.x
                y: bottomStrip.y
                width: bottomStrip.width
                height: bottomStrip.height
                visible: bottomStrip.visible
                offset.y: root.strokeBottom / 2
                color: root.highlightShadow
                blur: root.highlightBlur
                spread: root.highlightSpread
                radius: 0
            }
        }
    }

    QQ.Rectangle {
        id: leftStrip

        objectName: "leftStrip"
        width: root.strokeLeft
        height: root.height
        visible: root.strokeLeft > 0
        color: root.strokeColor
    }
    QQ.Rectangle {
        id: topStrip

        objectName: "topStrip"
        width: root.width
        height: root.strokeTop
        visible: root.strokeTop > 0
        color: root.strokeColor
    }
    QQ.Rectangle {
        id: rightStrip

        objectName: "rightStrip"
        x: root.width - width
        width: root.strokeRight
        height: root.height
        visible: root.strokeRight > 0
        color: root.strokeColor
    }
    QQ.Rectangle {
        id: bottomStrip

        objectName: "bottomStrip"
        y: root.height - height
        width: root.width
        height: root.strokeBottom
        visible: root.strokeBottom > 0
        color: root.strokeColor
    }
}
