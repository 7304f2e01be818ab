import QtQuick
import QtQuick.Controls as QQC
import Brelo.Controls as GC

QQC.MenuBar {
    delegate: MenuBarItem {}

    background: GC.Rectangle {}
}
