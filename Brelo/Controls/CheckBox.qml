import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.CheckBox {
    id: root

    text: qsTr("CheckBox")
    checked: true

    indicator: QQ.Rectangle {
        implicitWidth: 26
        implicitHeight: 26
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: 3
        color: Theme.colors.background.basic
        border.color: root.pressed ? Theme.colors.border.pressed
                                   : root.hovered ? Theme.colors.border.hovered
                                                  : Theme.colors.border.basic

        QQ.Rectangle {
            x: 6
            y: 6
            width: 14
            height: 14
            radius: 2
            visible: root.checked
            color: root.pressed ? Theme.colors.accent.pressed : Theme.colors.accent.basic
        }
    }

    contentItem: QQ.Text {
        text: root.text
        font: root.font
        opacity: root.enabled ? 1.0 : 0.3
        color: root.pressed ? Theme.colors.text.pressed : Theme.colors.text.basic
        verticalAlignment: QQ.Text.AlignVCenter
        leftPadding: root.indicator.width + root.spacing
    }
}
