import QtQuick
import QtQuick.Layouts
import Brelo.Themes

// The 2-pixel gap between two columns of the peer list.
Rectangle {
    Layout.preferredWidth: 2
    Layout.fillHeight: true
    color: Theme.colors.border.basic
}
