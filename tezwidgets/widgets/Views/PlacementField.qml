import QtQuick
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// A label and a field for one number of a placement. The field shows value, from its first
// character, until the user types; Enter applies the text ("+10" moves by 10), Escape puts the
// value back; both hand the keyboard back (finished). Leaving the field puts the value back.
RowLayout {
    id: root

    property string label
    property string value
    readonly property alias field: field
    // The widest texts the field must show whole: a turn and a position.
    readonly property real textWidth: Math.max(Math.ceil(turnSample.advanceWidth),
                                               Math.ceil(positionSample.advanceWidth))

    signal applied(string text)
    signal finished()

    function revert() {
        field.text = Qt.binding(() => root.value);
        field.cursorPosition = 0;
    }

    Layout.fillWidth: true
    spacing: 2

    GC.Label {
        Layout.minimumWidth: 36
        text: root.label
        font.pixelSize: 12
        color: StreamTheme.mutedText
    }
    GC.TextField {
        id: field

        objectName: "field"
        Layout.fillWidth: true
        Layout.minimumWidth: root.textWidth + field.leftPadding + field.rightPadding + 2
        Layout.preferredHeight: 28
        topPadding: 2
        bottomPadding: 2
        leftPadding: Spacing.xs
        rightPadding: Spacing.xs
        font.pixelSize: 14
        placeholderText: ""
        text: root.value
        selectByMouse: true
        // Scrolled only while typing: a value too long for the field shows its start.
        autoScroll: field.activeFocus
        // A number, or a move by one: "+10", "+-10", "+=10", "-=10".
        validator: RegularExpressionValidator {
            regularExpression: /\s*(\+=?|-=)?\s*-?\d*([.,]\d*)?\s*/
        }
        onAccepted: {
            root.applied(field.text);
            root.revert();
            root.finished();
        }
        // A value set while the field is not being typed in shows from its start.
        onTextChanged: {
            if (!field.activeFocus)
                field.cursorPosition = 0;
        }
        onActiveFocusChanged: {
            if (!field.activeFocus)
                root.revert();
        }
        Keys.onEscapePressed: (event) => {
            root.revert();
            root.finished();
        }
    }

    TextMetrics {
        id: turnSample

        font: field.font
        text: "-359.99"
    }
    TextMetrics {
        id: positionSample

        font: field.font
        text: "99999"
    }
}
