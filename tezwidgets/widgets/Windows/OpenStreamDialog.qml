import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.AvailableSourceModel 1.0

// Asks for the URL of a network stream for one source box. The URL is checked as it is typed:
// what the box does not take is said here and cannot be opened, so the dialog closes only with
// a URL the box takes (or on Cancel). Whether the stream then plays, and if not why, the box
// says once the input has tried it.
QQC.Dialog {
    id: root

    required property AvailableSourceModel sources
    readonly property string url: urlField.text.trim()
    readonly property bool acceptable: root.sources.isStreamUrl(root.url)

    function openIfAcceptable() {
        if (root.acceptable)
            root.accept();
    }

    title: qsTr("Open Network Stream")
    modal: true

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
            onAccepted: root.openIfAcceptable()
        }
        GC.Label {
            objectName: "streamUrlProblem"
            Layout.preferredWidth: 480
            visible: root.url !== "" && !root.acceptable
            wrapMode: Text.WrapAnywhere
            text: qsTr("Not a stream URL: ") + root.url
            color: Theme.colors.danger.basic
        }
    }

    footer: Item {
        implicitHeight: 60
        implicitWidth: buttons.implicitWidth + 2 * Spacing.lg

        RowLayout {
            id: buttons

            anchors.centerIn: parent
            spacing: Spacing.sm

            GC.Button {
                objectName: "openStreamButton"
                Layout.preferredWidth: 100
                text: qsTr("Open")
                enabled: root.acceptable
                onClicked: root.openIfAcceptable()
            }
            GC.Button {
                objectName: "cancelStreamButton"
                Layout.preferredWidth: 100
                text: qsTr("Cancel")
                onClicked: root.reject()
            }
        }
    }
}
