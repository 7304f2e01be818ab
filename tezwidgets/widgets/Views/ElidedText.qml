pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC

// A value that may be cut short: the whole text shows in a tooltip while the pointer rests on
// a shortened one, and a right click offers to copy it. A hint, where given, says in the tooltip
// what the value is; a tooltip of its own (toolTipText) replaces the text and hint. Either
// makes the tooltip show whether or not the text is cut.
GC.Text {
    id: root

    property string hint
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
    ToolTip.visible: hover.hovered
                     && (root.truncated || root.toolTipText !== "" || root.hint !== "")
    ToolTip.text: root.toolTipText !== "" ? root.toolTipText
                                          : root.hint !== "" ? root.text + "\n" + root.hint
                                                             : root.text
    ToolTip.delay: 500

    HoverHandler {
        id: hover
    }
    // What a right click opens: the copy menu, or a menu of the text's user that offers the copy
    // among its own items. Either is handed the text as copySource.
    property Component menu: copyMenu

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (eventPoint, button) => {
            const menu = root.menu.createObject(root, { copySource: root }) as GC.Menu;
            menu.closed.connect(menu.destroy);
            menu.popup();
        }
    }

    Component {
        id: copyMenu

        GC.Menu {
            property var copySource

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
