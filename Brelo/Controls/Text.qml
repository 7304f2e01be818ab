import QtQuick
import QtQuick as QQ
import Brelo.Themes

QQ.Text {
    color: Theme.colors.text.basic
    font.family: "Arial"
    font.pixelSize: Typography.normal
    horizontalAlignment: QQ.Text.AlignHCenter
    verticalAlignment: QQ.Text.AlignVCenter
}
