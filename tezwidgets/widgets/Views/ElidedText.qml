pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC

// A value that may be cut short: the whole text shows in a tooltip while the pointer rests on
// a shortened one, and a right click offers to copy it. A tooltip of its own (toolTipText)
// shows whether or not the text is cut.
GC.Text {
    id: root

    property string toolTipText

    // The clipboard is reached through a text editor's copy, made only for it: a list has many
    // values, few are ever copied.
    function copy() {
        const editor = clipboardEditor.createObject(root) as TextEdit;
        editor.text = root.text;
        editor.selectAll();
        editor.copy();
        editor.destroy();
    }

    elide: Text.ElideRight
    ToolTip.visible: hover.hovered && (root.truncated || root.toolTipText !== "")
    ToolTip.text: root.toolTipText !== "" ? root.toolTipText : root.text
    ToolTip.delay: 500

    HoverHandler {
        id: hover
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => {
            const menu = copyMenu.createObject(root) as GC.Menu;
            menu.closed.connect(menu.destroy);
            menu.popup();
        }
    }

    Component {
        id: copyMenu

        GC.Menu {
            GC.MenuItem {
                objectName: "copyItem"
                text: qsTr("&Copy")
                onTriggered: root.copy()
            }
        }
    }
    Component {
        id: clipboardEditor

        TextEdit {
            visible: false
        }
    }
}
