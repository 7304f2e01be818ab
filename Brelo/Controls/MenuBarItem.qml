import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes

import "mnemonic.js" as Mnemonic

// A menu title with its mnemonic: the first character of the display text is underlined and
// Alt with the mnemonic opens the menu, also on platforms that bind no mnemonics themselves.
QQC.MenuBarItem {
    id: root

    readonly property var parsed: Mnemonic.parse(root.text)
    readonly property string displayText: root.parsed.displayText
    readonly property string mnemonic: root.parsed.mnemonic

    contentItem: QQ.Row {
        QQ.Text {
            text: root.displayText.charAt(0)
            font.pixelSize: 14
            font.underline: true
            color: Theme.colors.text.basic
        }
        QQ.Text {
            text: root.displayText.slice(1)
            font.pixelSize: 14
            color: Theme.colors.text.basic
        }
    }

    background: QQ.Rectangle {
        color: root.highlighted ? Theme.colors.surface.hovered : "transparent"
    }

    QQ.Shortcut {
        sequence: "Alt+" + root.mnemonic
        enabled: root.mnemonic !== ""
        onActivated: root.triggered()
        onActivatedAmbiguously: root.triggered()
    }
}
