import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.MenuSeparator {
    id: root

    padding: 0
    topPadding: 0
    bottomPadding: 0
    implicitHeight: 1
    background: null

    contentItem: QQ.Rectangle {
        implicitWidth: root.width
        implicitHeight: 1
        color: Theme.colors.border.basic
    }
}
