import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// A line of the stream view's overlay: the input's colour on a plate of the background, so
// that it reads over any picture.
GC.Rectangle {
    id: root

    property alias text: label.text

    implicitWidth: label.implicitWidth + 2 * Spacing.xs
    implicitHeight: label.implicitHeight
    border.width: 0
    color: Theme.colors.background.basic

    GC.Text {
        id: label

        objectName: "text"
        anchors.centerIn: parent
        font.pixelSize: Typography.normal
        color: StreamTheme.highlight.active
    }
}
