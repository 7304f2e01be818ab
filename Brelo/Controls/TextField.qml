pragma ComponentBehavior: Bound

import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

QQC.TextField {
    id: root

    placeholderText: qsTr("Enter description")
    // The style lifts the placeholder above the field while it has focus or text, where it
    // would cover what lies above; it is shown only while it sits inside the field.
    placeholderTextColor: root.activeFocus || root.length > 0
                          ? "transparent"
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
