import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.DeviceModel 1.0

// Across the top of the window while this controller is a backup: it follows the master's
// layout, which is read-only here, and says where to make a change. A refused change, or the
// master's layout replacing this controller's own, shows below that until it is dismissed.
Rectangle {
    id: root

    required property DeviceModel devices

    visible: root.devices.following
    implicitHeight: visible ? content.implicitHeight + 2 * Spacing.sm : 0
    color: Theme.colors.highlight.basic

    Column {
        id: content

        anchors.left: root.left
        anchors.right: root.right
        anchors.verticalCenter: root.verticalCenter
        anchors.leftMargin: Spacing.md
        anchors.rightMargin: Spacing.md
        spacing: Spacing.xs

        GC.Label {
            objectName: "backupBannerText"
            width: content.width
            wrapMode: Text.WordWrap
            font.bold: true
            text: qsTr("Backup: following the master %1. "
                       + "The layout is read-only here; make changes on the master.")
                  .arg(root.devices.followedMaster)
        }
        Row {
            visible: root.devices.followNotice !== ""
            spacing: Spacing.md

            GC.Label {
                objectName: "backupBannerNotice"
                id: notice

                anchors.verticalCenter: dismiss.verticalCenter
                width: Math.min(notice.implicitWidth, content.width - dismiss.width - Spacing.md)
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                text: root.devices.followNotice
            }
            GC.Button {
                id: dismiss

                objectName: "backupBannerDismiss"
                text: qsTr("OK")
                onClicked: root.devices.dismissFollowNotice()
            }
        }
    }
}
