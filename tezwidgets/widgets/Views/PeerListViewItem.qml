import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// One controller: online and role circles, name and address, in the header's columns.
GC.Rectangle {
    id: root

    required property int index
    required property string name
    required property string ip
    required property bool onlinestatus
    required property string devicerole
    required property bool selected

    // Text and the rings of the marks in a colour that reads on the row, whatever its state.
    readonly property color textColor: StreamTheme.readableOn(root.color)

    signal clicked(int modifiers)

    objectName: "peerRow_" + root.name
    height: 40
    radius: 0
    border.width: 0
    color: rowHover.hovered ? StreamTheme.theme.hovered
                                   : root.selected ? StreamTheme.theme.basic
                                                   : root.index % 2 === 1 ? Theme.colors.background.basic
                                                                          : Theme.colors.background.hovered

    // Below the cells, so that their own pointer handlers (tooltips, copy) see the pointer too;
    // the row's hover is seen over the cells as well.
    MouseArea {
        anchors.fill: parent
        onClicked: (mouse) => root.clicked(mouse.modifiers)
    }
    HoverHandler {
        id: rowHover

        cursorShape: Qt.PointingHandCursor
    }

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
                border.width: 2
                border.color: root.textColor
                color: root.onlinestatus ? "#338855" : "#991313"
            }
        }
        Item {
            Layout.preferredWidth: 2
        }
        Item {
            Layout.preferredWidth: 30
            Layout.minimumWidth: 30
            Layout.fillHeight: true

            Rectangle {
                objectName: "roleCircle"
                anchors.centerIn: parent
                width: 16
                height: 16
                radius: 8
                border.width: 2
                border.color: root.textColor
                color: root.devicerole === "Master" ? "#338855" : "#131399"
            }
        }
        Item {
            Layout.preferredWidth: 2
        }
        ElidedText {
            Layout.minimumWidth: 60
            Layout.preferredWidth: 60
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.name
            color: root.textColor
        }
        Item {
            Layout.preferredWidth: 2
        }
        ElidedText {
            Layout.minimumWidth: 60
            Layout.preferredWidth: 60
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.ip
            color: root.textColor
        }
    }

}
