import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes

// The frame both About windows share: rich text above a Close button; Escape also closes.
// Over a link the pointer becomes a pointing hand.
Window {
    id: root

    property string text
    property int textAlignment: Text.AlignHCenter

    signal linkActivated(string link)

    flags: Qt.Dialog
    modality: Qt.WindowModal
    color: Theme.colors.background.basic

    Rectangle {
        anchors.fill: parent
        anchors.margins: 20
        color: Theme.colors.background.basic

        ColumnLayout {
            anchors.fill: parent
            spacing: Spacing.md

            Flickable {
                id: scroller

                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: scroller.width
                contentHeight: body.implicitHeight

                Text {
                    id: body

                    width: scroller.width
                    text: root.text
                    textFormat: Text.RichText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: root.textAlignment
                    color: Theme.colors.text.basic
                    linkColor: Theme.colors.accent.active
                    font.pixelSize: Typography.normal
                    onLinkActivated: (link) => root.linkActivated(link)

                    HoverHandler {
                        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }
            // The window's default button at its own full height, so that its text sits
            // inside its frame: focused from the start, Return or Enter closes.
            GC.Button {
                objectName: "closeButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Close")
                focus: true
                Keys.onReturnPressed: root.close()
                Keys.onEnterPressed: root.close()
                onClicked: root.close()
            }
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: root.close()
    }
}
