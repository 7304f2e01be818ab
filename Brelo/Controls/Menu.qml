import QtQuick
import QtQuick.Controls.Basic as QQB
import Brelo.Themes
import Brelo.Controls as GC

// A menu as wide as its widest entry, so that no entry's text or shortcut is cut.
QQB.Menu {
    id: root

    delegate: MenuItem {}

    contentWidth: {
        let widest = 0;
        for (let i = 0; i < root.count; ++i) {
            const entry = root.itemAt(i);
            if (entry)
                widest = Math.max(widest, entry.implicitWidth);
        }
        return widest;
    }

    background: GC.Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        color: Theme.colors.background.basic
        border.color: Theme.colors.border.basic
        radius: 2
    }
}
