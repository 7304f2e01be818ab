import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

QQC.SplitView {
    handle: QQ.Rectangle {
        implicitWidth: 4
        implicitHeight: 4
        color: QQC.SplitHandle.pressed ? Theme.colors.surface.pressed
                                       : QQC.SplitHandle.hovered ? Theme.colors.surface.hovered
                                                                 : Theme.colors.surface.basic
    }
}
