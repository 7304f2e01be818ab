import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

QQC.Popup {
    background: GC.Rectangle {
        implicitWidth: 200
        implicitHeight: 200
        border.color: Theme.colors.border.basic
    }

    contentItem: QQ.Column {}
}
