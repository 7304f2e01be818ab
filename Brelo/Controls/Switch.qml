import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.Switch {
    id: root

    text: qsTr("Switch")

    indicator: QQ.Rectangle {
        implicitWidth: 48
        implicitHeight: 26
        x: root.leftPadding
        y: (root.height - height) / 2
        radius: 13
        color: root.checked ? Theme.colors.background.active : Theme.colors.background.basic
        border.color: root.checked ? Theme.colors.border.active : Theme.colors.border.basic

        QQ.Rectangle {
            objectName: "knob"
            x: root.checked ? 22 : 0
            width: 26
            height: 26
            radius: 13
            color: root.pressed ? Theme.colors.background.pressed
                                : root.checked ? Theme.colors.accent.active
                                               : root.hovered ? Theme.colors.background.hovered
                                                              : Theme.colors.background.basic
            border.color: root.checked && root.pressed ? Theme.colors.border.pressed
                                                       : root.checked ? Theme.colors.border.active
                                                                      : Theme.colors.border.basic

            QQ.Behavior on x {
                QQ.NumberAnimation {
                    duration: Animation.normal ?? 300
                }
            }
        }
    }

    contentItem: QQ.Text {
        text: root.text
        font: root.font
        opacity: root.enabled ? 1.0 : 0.3
        color: root.pressed ? Theme.colors.text.pressed
                            : root.hovered ? Theme.colors.text.hovered : Theme.colors.text.basic
        verticalAlignment: QQ.Text.AlignVCenter
        leftPadding: root.indicator.width + root.spacing
    }
}
