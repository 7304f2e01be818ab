pragma ComponentBehavior: Bound

import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// One fixture: online circle, placement source, name, address and position, in the header's
// columns. A text cut short shows whole in a tooltip.
GC.Rectangle {
    id: root

    required property int index
    required property string name
    // Its roles, for the id, whose role name is a QML keyword; the id names the fixture for its
    // output overrides.
    required property var model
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
    // The widths of the five columns, as the header has them.
    required property list<real> columnWidths
    // Another fixture has the same name: the address beside it tells them apart.
    required property bool duplicateName

    // The fixture has been heard from at some time (a fixture known only from the layout has
    // no address yet).
    readonly property bool seen: root.ip !== "" && root.ip !== "0.0.0.0"
    // What tells a fixture apart from others of its name: its address, or its id before it has
    // one.
    readonly property string knownAddress: root.seen ? root.ip : root.model.id
    // Only for a fixture seen at some time: one known only from the layout has no time.
    readonly property string offlineText: root.lastseen
                                          ? qsTr("%1, offline, last seen %2")
                                            .arg(root.ip)
                                            .arg(Qt.formatDateTime(root.lastseen, "hh:mm:ss"))
                                          : ""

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

    Row {
        anchors.fill: parent

        Item {
            width: root.columnWidths[0]
            height: root.height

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
            width: 2
            height: root.height
        }
        GC.Text {
            objectName: "placementSource"
            width: root.columnWidths[1]
            height: root.height
            text: root.useappsettings ? "\u2705" : "\u{1F6AB}"
        }
        Item {
            width: 2
            height: root.height
        }
        ElidedText {
            objectName: "name"
            width: root.columnWidths[2]
            height: root.height
            leftPadding: 2
            rightPadding: 2
            // A name shared with another fixture is followed by the address; cut in the middle,
            // both the name's start and the address's end stay in sight.
            elide: root.duplicateName ? Text.ElideMiddle : Text.ElideRight
            text: root.duplicateName ? qsTr("%1 (%2)").arg(root.name).arg(root.knownAddress)
                                     : root.name
            color: root.textColor
            menu: outputMenu
        }
        Item {
            width: 2
            height: root.height
        }
        // Addresses differ at their end: they are cut in the middle.
        ElidedText {
            objectName: "address"
            width: root.columnWidths[3]
            height: root.height
            leftPadding: 2
            rightPadding: 2
            elide: Text.ElideMiddle
            text: root.seen ? root.ip : qsTr("never seen since start")
            toolTipText: root.onlinestatus ? ""
                                           : root.lastseen ? root.offlineText
                                                           : qsTr("Not seen since the start")
            color: root.textColor
            menu: outputMenu
        }
        Item {
            width: 2
            height: root.height
        }
        ElidedText {
            objectName: "position"
            width: root.columnWidths[4]
            height: root.height
            leftPadding: 2
            rightPadding: 2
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
