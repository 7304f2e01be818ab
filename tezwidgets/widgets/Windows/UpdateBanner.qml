import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezmodules.UpdateManager 1.0

// The result of an update check, sliding in at the top left. A new version stays until the
// user closes it or updates; other results go away by themselves.
Rectangle {
    id: root

    property string updateText: ""
    property bool bannerVisible: false

    function showBanner(text: string) {
        autoHideTimer.stop();
        finaliseHideTimer.stop();
        root.updateText = text;
        root.visible = true;
        root.bannerVisible = true;
    }

    function hideBanner() {
        autoHideTimer.stop();
        root.bannerVisible = false;
        finaliseHideTimer.restart();
    }

    x: -root.width - 16
    y: 50
    width: content.implicitWidth + 24
    height: content.implicitHeight + 16
    radius: 6
    color: "#2d2d30"
    border.width: 1
    border.color: "#454548"
    visible: false
    state: root.bannerVisible ? "shown" : "hidden"

    states: [
        State {
            name: "shown"

            PropertyChanges {
                root.x: 16
            }
        },
        State {
            name: "hidden"

            PropertyChanges {
                root.x: -root.width - 16
            }
        }
    ]

    transitions: Transition {
        NumberAnimation {
            property: "x"
            duration: Theme.animation.normal
        }
    }

    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.margins: -2
        radius: root.radius + 2
        color: "black"
        opacity: 0.15
    }

    Row {
        id: content

        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.updateText
            color: "white"
            font.bold: true
            font.pixelSize: 13
        }
        GC.Button {
            id: updateButton

            objectName: "updateButton"
            text: qsTr("Update")
            onClicked: {
                root.hideBanner();
                UpdateManager.startUpdate();
            }
        }
        GC.Button {
            objectName: "closeBannerButton"
            width: 24
            flat: true
            text: "\u2715"
            onClicked: root.hideBanner()
        }
    }

    Timer {
        id: autoHideTimer

        interval: 3000
        onTriggered: root.hideBanner()
    }
    Timer {
        id: finaliseHideTimer

        interval: Theme.animation.normal
        onTriggered: root.visible = false
    }

    Connections {
        target: UpdateManager

        function onUpdateAvailable(version: string) {
            updateButton.visible = true;
            root.showBanner(qsTr("Version ") + version + qsTr(" available"));
        }
        function onNoUpdateAvailable() {
            updateButton.visible = false;
            root.showBanner(qsTr("No update available"));
            autoHideTimer.start();
        }
        function onUpdateCheckFailed(error: string) {
            updateButton.visible = false;
            root.showBanner(qsTr("Update check failed: ") + error);
            autoHideTimer.start();
        }
    }
}
