import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes

// At the start, when the layout file could not be read: says why and what was kept, and offers
// to load the backup of the last save or the file moved aside. Loading goes through an import,
// so that what it moves is shown first and can be undone.
QQC.Dialog {
    id: root

    property string notice
    property url backup
    property url movedAside

    signal loadRequested(url file)

    title: qsTr("Layout File")
    modal: true

    background: GC.Rectangle {
        radius: Radii.large
        border.width: 2
    }
    // In the palette in force, as the other dialogs have it.
    header: GC.Text {
        padding: Spacing.lg
        bottomPadding: 0
        text: root.title
        font.pixelSize: Typography.title
    }

    contentItem: Item {
        implicitWidth: 560
        implicitHeight: noticeLabel.implicitHeight

        GC.Label {
            id: noticeLabel

            objectName: "recoveryNotice"
            width: parent.width
            wrapMode: Text.Wrap
            text: root.notice
        }
    }

    footer: RowLayout {
        spacing: Spacing.sm

        Item {
            Layout.fillWidth: true
        }
        GC.Button {
            objectName: "loadBackupButton"
            visible: root.backup.toString() !== ""
            text: qsTr("Load Backup")
            onClicked: {
                root.loadRequested(root.backup);
                root.close();
            }
        }
        GC.Button {
            objectName: "loadMovedAsideButton"
            visible: root.movedAside.toString() !== ""
            text: qsTr("Load Moved-Aside File")
            onClicked: {
                root.loadRequested(root.movedAside);
                root.close();
            }
        }
        GC.Button {
            objectName: "keepButton"
            text: qsTr("Keep As It Is")
            onClicked: root.close()
        }
        Item {
            implicitWidth: Spacing.sm
        }
    }
}
