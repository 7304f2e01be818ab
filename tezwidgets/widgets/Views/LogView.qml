pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodules.LogEmitter 1.0
import tezmodels.FilterProxyModel 1.0

// The application's log lines as they come, at most maxEntries of them, with a
// regular-expression filter. Lines logged before the view was built are only in the log file.
Item {
    id: root

    readonly property int maxEntries: 500
    readonly property ListModel lines: ListModel {}
    readonly property FilterProxyModel shownLines: FilterProxyModel {
        sourceModel: root.lines
        roleName: "messageStr"
        // An invalid expression is refused by the proxy, which keeps the previous filter.
        searchString: filterField.text
    }

    Connections {
        target: LogEmitter

        function onNewMessageReceived(message: string) {
            if (root.lines.count >= root.maxEntries)
                root.lines.remove(0);
            root.lines.append({ messageStr: message });
        }
    }

    GC.Rectangle {
        anchors.fill: parent
        color: Theme.colors.background.basic

        GridLayout {
            anchors.fill: parent
            anchors.margins: 5
            flow: GridLayout.TopToBottom
            columns: 4
            rows: 4
            rowSpacing: 5
            columnSpacing: 5

            ListView {
                id: list

                property bool moveToEnd: autoscroll.checked

                Layout.row: 0
                Layout.column: 0
                Layout.rowSpan: 3
                Layout.columnSpan: 4
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: root.height * 3 / 4
                clip: true
                model: root.shownLines
                onCountChanged: {
                    if (list.moveToEnd)
                        Qt.callLater(list.positionViewAtEnd);
                }

                delegate: TextEdit {
                    id: line

                    required property string messageStr

                    width: list.width
                    text: line.messageStr
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.colors.text.basic
                    font.pixelSize: Typography.small
                }
            }

            GC.Button {
                objectName: "clearButton"
                Layout.row: 3
                Layout.column: 0
                text: qsTr("Clear")
                onClicked: root.lines.clear()
            }
            GC.CheckBox {
                id: autoscroll

                Layout.row: 3
                Layout.column: 1
                text: qsTr("Autoscroll")
                checked: true
            }
            GC.CheckBox {
                id: logToFile

                objectName: "logToFile"
                Layout.row: 3
                Layout.column: 2
                text: qsTr("Log to file")
                checked: true
                onCheckedChanged: LogEmitter.writeToFileEnabled = logToFile.checked
            }
            GC.TextField {
                id: filterField

                objectName: "filterField"
                Layout.row: 3
                Layout.column: 3
                Layout.fillWidth: true
                placeholderText: qsTr("Apply RegEx filter...")
            }
        }
    }
}
