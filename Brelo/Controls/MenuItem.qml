import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

import "mnemonic.js" as Mnemonic

// A menu entry: its mnemonic is shown (first character underlined) but binds no key of its own;
// its action's shortcut is shown at the right. As wide as its text and shortcut need, so that
// the menu, as wide as its widest entry, cuts none.
QQC.MenuItem {
    id: root

    readonly property var parsed: Mnemonic.parse(root.text)
    readonly property string displayText: root.parsed.displayText
    readonly property string mnemonic: root.parsed.mnemonic
    // The shortcut in the platform's words ("Ctrl+Z"), empty without one.
    readonly property string shortcutText: root.action && root.action.shortcut !== undefined
                                           ? shortcutFormat.nativeText : ""

    implicitWidth: Math.max(200, root.leftPadding + root.implicitContentWidth + root.rightPadding)
    implicitHeight: 40
    font.pixelSize: 14
    leftPadding: root.indicator.width
    rightPadding: root.arrow.width

    indicator: QQ.Item {
        implicitWidth: 40
        implicitHeight: 40

        GC.Rectangle {
            anchors.centerIn: parent
            width: 22
            height: 22
            radius: 3
            visible: root.checkable
            border.color: Theme.colors.border.basic

            QQ.Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 12
                radius: 2
                visible: root.checked
                color: Theme.colors.accent.basic
            }
        }
    }

    arrow: QQ.Canvas {
        x: root.width - width
        implicitWidth: 40
        implicitHeight: 40
        visible: root.subMenu !== null
        onPaint: {
            const context = getContext("2d");
            context.fillStyle = root.highlighted ? "#ffffff" : "#21be2b";
            context.moveTo(15, 15);
            context.lineTo(width - 15, height / 2);
            context.lineTo(15, height - 15);
            context.closePath();
            context.fill();
        }
    }

    // Only formats the action's sequence; the action itself handles the key.
    QQ.Shortcut {
        id: shortcutFormat

        enabled: false
        // A standard key may stand for several sequences; the first is the one shown.
        sequences: root.action && root.action.shortcut !== undefined ? [root.action.shortcut] : []
    }

    contentItem: QQ.Item {
        implicitWidth: label.implicitWidth
                       + (root.shortcutText !== "" ? shortcut.implicitWidth + 24 : 0)
        implicitHeight: root.availableHeight
        opacity: root.enabled ? 1.0 : 0.3

        QQ.Row {
            id: label

            QQ.Text {
                text: root.displayText.charAt(0)
                font.family: root.font.family
                font.pixelSize: root.font.pixelSize
                font.underline: true
                color: root.highlighted ? Theme.colors.text.active : Theme.colors.text.basic
                verticalAlignment: QQ.Text.AlignVCenter
                height: root.availableHeight
            }
            QQ.Text {
                text: root.displayText.slice(1)
                font: root.font
                color: root.highlighted ? Theme.colors.text.active : Theme.colors.text.basic
                verticalAlignment: QQ.Text.AlignVCenter
                height: root.availableHeight
            }
        }
        QQ.Text {
            id: shortcut

            objectName: "shortcutText"
            anchors.right: parent.right
            visible: root.shortcutText !== ""
            text: root.shortcutText
            font: root.font
            color: root.highlighted ? Theme.colors.text.active : Theme.colors.text.disabled
            verticalAlignment: QQ.Text.AlignVCenter
            height: root.availableHeight
        }
    }

    background: QQ.Rectangle {
        implicitWidth: 200
        implicitHeight: 40
        opacity: root.enabled ? 1.0 : 0.3
        color: root.highlighted ? Theme.colors.surface.active : "transparent"
    }
}
