import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

import "mnemonic.js" as Mnemonic

// A menu entry: its mnemonic is shown (first character underlined) but binds no key of its own.
QQC.MenuItem {
    id: root

    readonly property var parsed: Mnemonic.parse(root.text)
    readonly property string displayText: root.parsed.displayText
    readonly property string mnemonic: root.parsed.mnemonic

    implicitWidth: 100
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

    contentItem: QQ.Row {
        opacity: root.enabled ? 1.0 : 0.3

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
            elide: QQ.Text.ElideRight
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
