import QtQuick
import QtQuick as QQ
import QtQuick.Controls as QQC
import Brelo.Themes
import Brelo.Controls as GC

// A question with two answers. Whenever it opens, the accept button gets the keyboard focus,
// once: a Tab pressed while the dialog is still opening is not undone when it has opened. Tab
// and Backtab move between the buttons, Return or Enter answers with the focused one.
QQC.Dialog {
    id: root

    required property string message
    property string acceptText: qsTr("Ok")
    property string rejectText: qsTr("Cancel")

    // Set before the popup shows, not deferred: the popup's focus scope then hands the active
    // focus to the accept button as it opens, and nothing later takes it back from a button
    // the user has tabbed to meanwhile.
    onAboutToShow: acceptButton.focus = true

    background: GC.Rectangle {
        radius: Radii.large
        border.width: 2
    }

    header: QQ.Item {
        implicitHeight: 50
        implicitWidth: title.implicitWidth + 2 * Spacing.lg

        GC.Text {
            id: title

            anchors.centerIn: parent
            text: root.title
            font.pixelSize: Typography.title
        }
    }

    contentItem: QQ.Rectangle {
        implicitWidth: messageLabel.implicitWidth
        implicitHeight: messageLabel.implicitHeight + 20
        color: Theme.colors.background.basic
        border.width: 0

        Label {
            id: messageLabel

            anchors.centerIn: parent
            text: root.message
            color: Theme.colors.text.basic
        }
    }

    footer: QQ.Item {
        id: footer

        implicitHeight: 60
        implicitWidth: 2 * 100 + Spacing.sm + 2 * Spacing.lg

        QQ.Row {
            id: buttons

            anchors.centerIn: parent
            width: footer.width - 2 * Spacing.lg
            spacing: Spacing.sm

            Button {
                id: acceptButton

                objectName: "acceptButton"
                width: (buttons.width - buttons.spacing) / 2
                text: root.acceptText
                focus: true

                QQ.KeyNavigation.tab: rejectButton
                QQ.KeyNavigation.backtab: rejectButton
                QQ.Keys.onReturnPressed: root.accept()
                QQ.Keys.onEnterPressed: root.accept()
                onClicked: root.accept()
            }
            Button {
                id: rejectButton

                objectName: "rejectButton"
                width: (buttons.width - buttons.spacing) / 2
                text: root.rejectText

                QQ.KeyNavigation.tab: acceptButton
                QQ.KeyNavigation.backtab: acceptButton
                QQ.Keys.onReturnPressed: root.reject()
                QQ.Keys.onEnterPressed: root.reject()
                onClicked: root.reject()
            }
        }
    }
}
