import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// One fixture: online circle, placement source, name, address and position, in the header's
// columns.
GC.Rectangle {
    id: root

    required property int index
    required property string name
    required property string ip
    required property string mac
    required property point coordinates
    required property size resolution
    required property var lastseen
    required property string devicemodel
    required property real zoom
    required property real reportedrotation
    required property int streamindex
    required property int lostpacketcount
    required property real latencyavgms
    required property real latencyvarms
    required property bool onlinestatus
    required property string osversion
    required property string softwareversion
    required property bool useappsettings
    required property bool selected

    signal clicked(int modifiers)

    objectName: "fixtureRow_" + root.name
    height: 40
    radius: 0
    border.width: 0
    color: mouseArea.containsMouse ? StreamTheme.theme.hovered
                                   : root.selected ? StreamTheme.theme.basic
                                                   : root.index % 2 === 1 ? Theme.colors.background.basic
                                                                          : Theme.colors.background.hovered

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.preferredWidth: 30
            Layout.minimumWidth: 30
            Layout.fillHeight: true

            Rectangle {
                objectName: "onlineCircle"
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                color: root.onlinestatus ? "#338855" : "#991313"
            }
        }
        Item {
            Layout.preferredWidth: 2
        }
        GC.Text {
            objectName: "placementSource"
            Layout.preferredWidth: 30
            Layout.minimumWidth: 30
            Layout.fillHeight: true
            text: root.useappsettings ? "\u2705" : "\u{1F6AB}"
        }
        Item {
            Layout.preferredWidth: 2
        }
        GC.Text {
            Layout.minimumWidth: 180
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.name
            elide: Text.ElideRight
        }
        Item {
            Layout.preferredWidth: 2
        }
        GC.Text {
            Layout.minimumWidth: 100
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Where an offline fixture would show its address: when it was last seen.
            text: root.onlinestatus ? root.ip
                                    : root.lastseen ? qsTr("seen %1").arg(Qt.formatDateTime(root.lastseen, "hh:mm:ss"))
                                                    : qsTr("never seen since start")
            opacity: root.onlinestatus ? 1 : 0.6
            elide: Text.ElideRight
        }
        Item {
            Layout.preferredWidth: 2
        }
        GC.Text {
            objectName: "position"
            Layout.minimumWidth: 80
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: "(" + root.coordinates.x + ", " + root.coordinates.y + ")"
        }
    }

    MouseArea {
        id: mouseArea

        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => root.clicked(mouse.modifiers)
    }
    HoverHandler {
        acceptedDevices: PointerDevice.Stylus
        cursorShape: Qt.CrossCursor
    }
}
