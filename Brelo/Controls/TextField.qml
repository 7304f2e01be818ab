pragma ComponentBehavior: Bound

import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

QQC.TextField {
    id: root

    placeholderText: qsTr("Enter description")
    placeholderTextColor: root.activeFocus ? Theme.colors.accent.basic
                                           : root.enabled ? Qt.darker(Theme.colors.text.basic, 0.7)
                                                          : Theme.colors.text.disabled
    color: Theme.colors.text.basic

    background: GC.Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: root.enabled ? "transparent" : Theme.colors.background.disabled
        border.color: root.enabled ? Theme.colors.border.basic : "transparent"
    }

    cursorDelegate: QQ.Rectangle {
        width: 2
        visible: root.cursorVisible
        color: Theme.colors.accent.basic
    }
}
