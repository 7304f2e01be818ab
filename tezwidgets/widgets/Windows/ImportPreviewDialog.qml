pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes

// What an import would move, before it does: the count and one line per fixture it moves,
// turns or adds. Ok applies it (one undoable step), Cancel drops it.
QQC.Dialog {
    id: root

    property string path
    property int moving: 0
    property int entries: 0
    property list<string> lines

    function show(path: string, moving: int, lines: list<string>, entries: int) {
        root.path = path;
        root.moving = moving;
        root.lines = lines;
        root.entries = entries;
        root.open();
    }

    title: qsTr("Import Layout")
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
    footer: QQC.DialogButtonBox {
        standardButtons: QQC.Dialog.Ok | QQC.Dialog.Cancel
        background: null
    }

    contentItem: ColumnLayout {
        spacing: Spacing.sm

        GC.Label {
            objectName: "importSummary"
            Layout.fillWidth: true
            // Wide enough for a whole line of a fixture with its id and both placements where
            // the window has the room.
            Layout.preferredWidth: Math.min(900, QQC.Overlay.overlay
                                                 ? QQC.Overlay.overlay.width * 0.8 : 640)
            wrapMode: Text.Wrap
            text: root.moving === 0
                  ? qsTr("%1 holds %n fixture(s); importing it moves none.", "", root.entries)
                        .arg(root.path)
                  : qsTr("Importing %1 moves or adds %n fixture(s)", "", root.moving)
                        .arg(root.path) + qsTr(" (of %1 in the file):").arg(root.entries)
        }
        ListView {
            id: list

            objectName: "importLines"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(list.contentHeight, 320)
            visible: root.moving > 0
            clip: true
            model: root.lines
            boundsBehavior: Flickable.StopAtBounds
            QQC.ScrollBar.vertical: QQC.ScrollBar {
                policy: list.contentHeight > list.height ? QQC.ScrollBar.AlwaysOn
                                                         : QQC.ScrollBar.AsNeeded
            }

            // Whole, wrapped where a line is longer than the dialog is wide.
            delegate: GC.Text {
                required property string modelData

                width: list.width - Spacing.md
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                text: modelData
            }
        }
    }
}
