pragma ComponentBehavior: Bound

import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import QtQuick.Controls.impl as QQCI
import QtQuick.Templates as T
import Brelo.Themes

// A combo box that keeps showing its last non-empty text while its model is refilled or
// reports an empty text, until a new entry becomes current. It is not editable.
T.ComboBox {
    id: root

    property string persistentText: ""
    property int elide: QQ.Text.ElideRight
    readonly property real windowHeight: QQ.Window.height

    function keepText() {
        if (root.displayText !== "")
            root.persistentText = root.displayText;
    }

    implicitWidth: Math.max(root.implicitBackgroundWidth + root.leftInset + root.rightInset,
                            root.implicitContentWidth + root.leftPadding + root.rightPadding)
    implicitHeight: Math.max(root.implicitBackgroundHeight + root.topInset + root.bottomInset,
                             root.implicitContentHeight + root.topPadding + root.bottomPadding,
                             root.implicitIndicatorHeight + root.topPadding + root.bottomPadding)
    rightPadding: root.indicator.width + Spacing.sm
    hoverEnabled: true

    onCurrentIndexChanged: root.keepText()
    onDisplayTextChanged: root.keepText()
    QQ.Component.onCompleted: root.persistentText = root.displayText

    QQC.ToolTip.visible: root.hovered && root.persistentText !== ""
    QQC.ToolTip.text: root.persistentText
    QQC.ToolTip.delay: 1000
    QQC.ToolTip.timeout: 3000

    delegate: T.ItemDelegate {
        id: entry

        required property var model
        required property int index

        width: root.width
        implicitHeight: 40
        leftPadding: Spacing.md
        text: root.textRole !== "" ? entry.model[root.textRole] : entry.model.modelData
        highlighted: root.highlightedIndex === entry.index
        hoverEnabled: true

        contentItem: QQ.Text {
            text: entry.text
            font.pixelSize: Typography.normal
            font.weight: root.currentIndex === entry.index ? QQ.Font.DemiBold : QQ.Font.Normal
            color: Theme.colors.text.basic
            elide: QQ.Text.ElideRight
            verticalAlignment: QQ.Text.AlignVCenter
        }

        background: QQ.Rectangle {
            color: entry.hovered ? Theme.colors.background.hovered : "transparent"
        }

        QQC.ToolTip.visible: entry.hovered
        QQC.ToolTip.text: entry.text
        QQC.ToolTip.delay: 1000
        QQC.ToolTip.timeout: 3000
    }

    indicator: QQCI.ColorImage {
        x: root.width - width - Spacing.sm
        y: (root.height - height) / 2
        source: "qrc:/qt-project.org/imports/QtQuick/Controls/Basic/images/double-arrow.png"
        color: Theme.colors.text.basic
        opacity: root.enabled ? 1.0 : 0.3
    }

    // The shown text, cut short with an ellipsis where the box is narrow (the tooltip has it
    // whole); the source boxes cut in the middle, so that both ends of a name stay in sight.
    contentItem: QQ.Text {
        leftPadding: Spacing.md
        text: root.persistentText
        font: root.font
        color: Theme.colors.text.basic
        elide: root.elide
        verticalAlignment: QQ.Text.AlignVCenter
    }

    background: QQ.Rectangle {
        implicitWidth: 140
        implicitHeight: 40
        radius: 2
        color: root.pressed ? Theme.colors.background.active : Theme.colors.background.basic
        border.color: Theme.colors.border.basic
        border.width: root.visualFocus && !root.editable ? 2 : 1
    }

    popup: T.Popup {
        y: root.height
        width: root.width
        height: Math.min(list.implicitHeight, root.windowHeight - topMargin - bottomMargin)
        topMargin: 6
        bottomMargin: 6
        padding: 1

        contentItem: QQ.ListView {
            id: list

            clip: true
            implicitHeight: list.contentHeight
            model: root.delegateModel
            currentIndex: root.highlightedIndex
            highlightMoveDuration: 0

            QQC.ScrollIndicator.vertical: QQC.ScrollIndicator {}

            QQ.Rectangle {
                z: 10
                width: list.width
                height: list.height
                color: "transparent"
                border.color: Theme.colors.border.basic
                radius: 2
            }
        }

        background: QQ.Rectangle {
            color: Theme.colors.background.basic
        }
    }
}
