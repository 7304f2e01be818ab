pragma ComponentBehavior: Bound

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
    required property bool outsideframe
    required property bool selected
    // Its roles; "id" names the fixture for its output overrides.
    required property var model

    // Text and the rings of the marks in a colour that reads on the row, whatever its state.
    readonly property color textColor: StreamTheme.readableOn(root.color)

    signal clicked(int modifiers)

    objectName: "fixtureRow_" + root.name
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
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button !== Qt.RightButton) {
                root.clicked(mouse.modifiers);
                return;
            }
            const menu = outputMenu.createObject(root) as FixtureOutputMenu;
            menu.closed.connect(menu.destroy);
            menu.popup();
        }
    }
    // The row's context menu, also over its texts, which offer their copy in it.
    Component {
        id: outputMenu

        FixtureOutputMenu {
            objectName: "fixtureOutputMenu"
            fixtureId: root.model.id ?? ""
        }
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
        ElidedText {
            Layout.minimumWidth: 40
            Layout.preferredWidth: 90
            Layout.fillWidth: true
            Layout.fillHeight: true
            text: root.name
            color: root.textColor
            menu: outputMenu
        }
        Item {
            Layout.preferredWidth: 2
        }
        ElidedText {
            Layout.minimumWidth: 40
            Layout.preferredWidth: 80
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Where an offline fixture would show its address: when it was last seen, in the
            // row's own text colour so that it stays as readable as the rest.
            text: root.onlinestatus ? root.ip
                                    : root.lastseen ? qsTr("seen %1").arg(Qt.formatDateTime(root.lastseen, "hh:mm:ss"))
                                                    : qsTr("never seen since start")
            color: root.textColor
            menu: outputMenu
        }
        Item {
            Layout.preferredWidth: 2
        }
        ElidedText {
            objectName: "position"
            Layout.minimumWidth: 40
            Layout.preferredWidth: 70
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Said in words as well as in colour, which a selected row's may not carry.
            text: "(" + root.coordinates.x + ", " + root.coordinates.y + ")"
                  + (root.outsideframe ? " " + qsTr("outside the frame") : "")
            color: root.outsideframe && !root.selected ? Theme.colors.danger.basic : root.textColor
            menu: outputMenu
        }
    }

    HoverHandler {
        acceptedDevices: PointerDevice.Stylus
        cursorShape: Qt.CrossCursor
    }
}
