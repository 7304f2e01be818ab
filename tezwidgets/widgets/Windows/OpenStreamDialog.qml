import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes

// Asks for the URL of a network stream. The source box decides whether it takes the URL; when
// it does not, it opens the dialog again with the reason in errorText.
QQC.Dialog {
    id: root

    property string errorText: ""
    readonly property string url: urlField.text

    title: qsTr("Open Network Stream")
    modal: true
    standardButtons: QQC.Dialog.Ok | QQC.Dialog.Cancel

    onOpened: urlField.forceActiveFocus()

    background: GC.Rectangle {
        radius: Radii.large
        border.width: 2
    }

    contentItem: ColumnLayout {
        spacing: Spacing.sm

        GC.Label {
            text: qsTr("Stream URL (rtsp, srt, udp, rtp, http or https):")
        }
        GC.TextField {
            id: urlField

            objectName: "streamUrlField"
            Layout.preferredWidth: 480
            placeholderText: "rtsp://192.168.1.20:8554/live"
            onAccepted: root.accept()
        }
        GC.Label {
            visible: root.errorText !== ""
            text: root.errorText
            color: Theme.colors.danger.basic
        }
    }
}
