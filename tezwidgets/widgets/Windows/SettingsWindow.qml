import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.EthernetModel 1.0
import tezmodules.Settings 1.0
import tezmodules.UpdateManager 1.0

// The preferences: network interface, palette and update checks. Built afresh each time it is
// opened and destroyed when it closes.
Window {
    id: root

    width: 640
    height: 480
    flags: Qt.Dialog
    title: Application.displayName + qsTr(" Settings")
    color: Theme.colors.background.basic

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 20

        RowLayout {
            Layout.fillWidth: true
            spacing: Spacing.sm

            GC.Label {
                text: qsTr("Ethernet interface:")
            }
            GC.ComboBox {
                objectName: "interfaceBox"
                Layout.minimumWidth: 350
                Layout.preferredHeight: 40
                model: EthernetModel
                textRole: "name"
                valueRole: "value"
                currentIndex: EthernetModel.currentIndex
                onActivated: (index) => EthernetModel.currentIndex = index
            }
            GC.Button {
                Layout.preferredWidth: 80
                leftPadding: Spacing.md
                rightPadding: Spacing.md
                text: qsTr("Scan")
                onClicked: EthernetModel.scan()
            }
        }
        RowLayout {
            GC.Switch {
                id: darkSwitch

                objectName: "darkSwitch"
                text: qsTr("Darkmode")
                checked: Theme.dark
                onToggled: Theme.dark = darkSwitch.checked
            }
        }
        RowLayout {
            Layout.fillWidth: true

            GC.Switch {
                id: updateSwitch

                text: qsTr("Check for updates on Startup")
                // Read once, when the window is built.
                checked: Settings.getCheckForUpdates()
                onToggled: Settings.setCheckForUpdates(updateSwitch.checked)
            }
            Item {
                Layout.fillWidth: true
            }
            GC.Button {
                text: qsTr("Check For Updates Now")
                onClicked: UpdateManager.checkForUpdates(true)
            }
        }
        Item {
            Layout.fillHeight: true
        }
        GC.Button {
            objectName: "closeButton"
            Layout.alignment: Qt.AlignRight
            text: qsTr("Close")
            onClicked: root.close()
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: root.close()
    }
}
