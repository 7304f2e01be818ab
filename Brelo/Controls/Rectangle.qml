import QtQuick
import QtQuick as QQ
import Brelo.Themes

// The building block of the views: a themed, thinly outlined rectangle.
QQ.Rectangle {
    color: Theme.colors.background.basic
    border.color: Theme.colors.border.basic
    border.width: 1
    radius: Radii.xs
}
