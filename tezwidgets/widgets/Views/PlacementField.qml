import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// A label and a field for one number of a placement. The field shows value until the user
// types; Enter (with an acceptable number) applies it, Escape or leaving the field puts the
// value back.
RowLayout {
    id: root

    property string label
    property string value
    property alias validator: field.validator
    readonly property alias field: field

    signal applied(real number)

    function revert() {
        field.text = Qt.binding(() => root.value);
    }

    Layout.fillWidth: true
    spacing: 2

    GC.Label {
        text: root.label
        font.pixelSize: 12
        color: StreamTheme.mutedText
    }
    GC.TextField {
        id: field

        objectName: "field"
        Layout.fillWidth: true
        Layout.minimumWidth: 36
        Layout.preferredWidth: 60
        Layout.preferredHeight: 28
        topPadding: 2
        bottomPadding: 2
        leftPadding: Spacing.xs
        rightPadding: Spacing.xs
        font.pixelSize: 14
        placeholderText: ""
        text: root.value
        selectByMouse: true
        onAccepted: {
            root.applied(Number(field.text.replace(",", ".")));
            root.revert();
        }
        onActiveFocusChanged: {
            if (!field.activeFocus)
                root.revert();
        }
        Keys.onEscapePressed: (event) => root.revert()
    }
}
