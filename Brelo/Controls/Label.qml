import QtQuick
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.Label {
    text: qsTr("Label")
    color: Theme.colors.text.basic
    font.pixelSize: Typography.normal
}
