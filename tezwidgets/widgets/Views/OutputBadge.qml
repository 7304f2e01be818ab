import QtQuick
import Brelo.Controls as GC
import Brelo.Themes

// One override in force, in capitals on the output strip: filled where the wall goes dark,
// outlined otherwise.
Rectangle {
    id: root

    property alias text: label.text
    property bool alarm: false

    implicitWidth: label.implicitWidth + 2 * Spacing.sm
    implicitHeight: label.implicitHeight + Spacing.xs
    radius: Spacing.xs
    color: root.alarm ? Theme.colors.danger.basic : "transparent"
    border.width: 2
    border.color: root.alarm ? Theme.colors.danger.basic : Theme.colors.accent.basic

    GC.Text {
        id: label

        anchors.centerIn: parent
        font.bold: true
        color: root.alarm ? "white" : Theme.colors.text.basic
    }
}
