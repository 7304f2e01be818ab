import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.EthernetModel 1.0
import tezmodels.Placement 1.0
import tezmodules.Settings 1.0
import tezmodules.UpdateManager 1.0

// The preferences: network interface, palette, what the fixtures get while no source delivers,
// update checks and the show control, each kept in the settings at once. Built afresh each time
// it is opened and destroyed when it closes.
Window {
    id: root

    width: 640
    height: 760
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
            spacing: Spacing.sm

            GC.Label {
                text: qsTr("Snap grid (frame pixels, 0 for none):")
            }
            GC.TextField {
                id: snapGridField

                objectName: "snapGridField"
                Layout.preferredWidth: 90
                text: String(Placement.snapGrid)
                validator: IntValidator {
                    bottom: 0
                    top: 10000
                }
                onEditingFinished: Placement.snapGrid = Number(snapGridField.text)
            }
        }
        RowLayout {
            GC.Switch {
                id: darkSwitch

                objectName: "darkSwitch"
                text: qsTr("Darkmode")
                checked: Theme.dark
                onToggled: {
                    Theme.dark = darkSwitch.checked;
                    Settings.setPalette(darkSwitch.checked ? "dark" : "light");
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Spacing.sm

            GC.Label {
                text: qsTr("While no source delivers, the fixtures:")
            }
            GC.ComboBox {
                id: lossOutputBox

                // The stored names of the entries of the model, in its order.
                readonly property list<string> values: ["hold", "black", "test"]

                objectName: "lossOutputBox"
                Layout.minimumWidth: 250
                Layout.preferredHeight: 40
                model: [qsTr("hold the last frame"), qsTr("go black"),
                    qsTr("show the test pattern")]
                // Read once, when the window is built.
                currentIndex: Math.max(0, lossOutputBox.values.indexOf(Settings.getVideoLossOutput()))
                onActivated: (index) => Settings.setVideoLossOutput(lossOutputBox.values[index])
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
        GC.Label {
            text: qsTr("Show control (OSC, HTTP and the web panel; a port of 0 is off)")
            font.bold: true
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Spacing.md
            rowSpacing: Spacing.sm

            GC.Label {
                text: qsTr("OSC port (UDP):")
            }
            GC.TextField {
                id: oscPortField

                objectName: "oscPortField"
                Layout.fillWidth: true
                placeholderText: qsTr("0: off")
                // Read once, when the window is built; written when editing ends.
                text: Settings.getOscPort()
                validator: IntValidator {
                    bottom: 0
                    top: 65535
                }
                onEditingFinished: Settings.setOscPort(Number(oscPortField.text))
            }
            GC.Label {
                text: qsTr("HTTP port (TCP):")
            }
            GC.TextField {
                id: httpPortField

                objectName: "httpPortField"
                Layout.fillWidth: true
                placeholderText: qsTr("0: off")
                text: Settings.getHttpPort()
                validator: IntValidator {
                    bottom: 0
                    top: 65535
                }
                onEditingFinished: Settings.setHttpPort(Number(httpPortField.text))
            }
            GC.Label {
                text: qsTr("Listen on address:")
            }
            GC.TextField {
                id: addressField

                objectName: "remoteControlAddressField"
                Layout.fillWidth: true
                placeholderText: qsTr("every address")
                text: Settings.getRemoteControlAddress()
                onEditingFinished: Settings.setRemoteControlAddress(addressField.text.trim())
            }
            GC.Label {
                text: qsTr("Allowed hosts:")
            }
            GC.TextField {
                id: hostsField

                objectName: "remoteControlHostsField"
                Layout.fillWidth: true
                placeholderText: qsTr("any host; or e.g. 192.168.1.0/24, 10.0.0.5")
                text: Settings.getRemoteControlHosts().join(", ")
                onEditingFinished: Settings.setRemoteControlHosts(
                                       hostsField.text.split(/[\s,;]+/).filter(entry => entry !== ""))
            }
        }
        GC.Switch {
            id: blackedOutSwitch

            objectName: "startBlackedOutSwitch"
            text: qsTr("Start with the output blacked out")
            checked: Settings.getStartBlackedOut()
            onToggled: Settings.setStartBlackedOut(blackedOutSwitch.checked)
        }
        GC.Label {
            id: problemLabel

            objectName: "remoteControlProblem"
            Layout.fillWidth: true
            visible: problemLabel.text !== ""
            wrapMode: Text.Wrap
            color: Theme.colors.danger.basic
            text: Settings.remoteControlProblem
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
