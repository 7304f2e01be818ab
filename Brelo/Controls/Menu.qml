import QtQuick
import QtQuick.Controls.Basic as QQB
import Brelo.Themes
import Brelo.Controls as GC

QQB.Menu {
    delegate: MenuItem {}

    background: GC.Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: Theme.colors.background.basic
        border.color: Theme.colors.border.basic
        radius: 2
    }
}
