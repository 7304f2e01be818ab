import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.Button {
    id: root

    text: qsTr("Button")
    flat: false

    contentItem: QQ.Text {
        text: root.text
        font: root.font
        opacity: root.enabled ? 1.0 : 0.3
        color: root.pressed ? Theme.colors.text.pressed
                            : root.hovered ? Theme.colors.text.hovered : Theme.colors.text.basic
        horizontalAlignment: QQ.Text.AlignHCenter
        verticalAlignment: QQ.Text.AlignVCenter
        elide: QQ.Text.ElideRight
    }

    background: QQ.Rectangle {
        id: background

        readonly property bool resting: root.flat && !root.hovered && !root.pressed

        implicitWidth: root.flat ? 0 : 100
        implicitHeight: root.flat ? 0 : 40
        radius: root.width / 5
        opacity: root.enabled ? 1.0 : 0.3
        color: background.resting ? "transparent"
                                  : root.pressed ? Theme.colors.background.pressed
                                                 : root.hovered ? Theme.colors.background.hovered
                                                                : Theme.colors.background.basic
        border.width: background.resting ? 0 : 1
        border.color: root.pressed ? Theme.colors.border.pressed
                                   : root.hovered ? Theme.colors.border.hovered
                                                  : Theme.colors.border.basic

        // Focus ring, drawn just outside the button.
        QQ.Rectangle {
            anchors.fill: background
            anchors.margins: -3
            visible: root.activeFocus
            radius: background.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.accent.basic
        }
    }
}
