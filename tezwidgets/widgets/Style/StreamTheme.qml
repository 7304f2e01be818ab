pragma Singleton

import QtQuick
import Brelo.Themes

// The colours of the stream view and of everything that marks the input in force: green while
// the primary input is shown, blue while the secondary is.
QtObject {
    id: root

    property bool isSecondary: false

    readonly property ColorRole primary: ColorRole {
        basic: Theme.colors.accent.basic
        hovered: Theme.colors.accent.hovered
        pressed: Theme.colors.accent.pressed
        active: Theme.colors.accent.active
        disabled: Theme.dark ? Qt.darker(Theme.colors.accent.basic, 3.0)
                             : Qt.lighter(Theme.colors.accent.basic, 3.0)
    }
    readonly property ColorRole secondary: ColorRole {
        basic: Theme.colors.primary.basic
        hovered: Theme.colors.primary.hovered
        pressed: Theme.colors.primary.pressed
        active: Theme.colors.primary.active
        disabled: Theme.dark ? Qt.darker(Theme.colors.primary.basic, 3.0)
                             : Qt.lighter(Theme.colors.primary.basic, 3.0)
    }
    readonly property ColorRole theme: root.isSecondary ? root.secondary : root.primary
    readonly property ColorRole highlight: ColorRole {
        basic: root.shifted(root.theme.basic)
        hovered: root.shifted(root.theme.hovered)
        pressed: root.shifted(root.theme.pressed)
        active: root.shifted(root.theme.active)
        disabled: root.shifted(root.theme.disabled)
    }
    readonly property color selected: root.isSecondary ? "#463481" : "#689c64"

    // Lighter on the dark palette, darker on the light one.
    function shifted(colour: color): color {
        return Theme.dark ? Qt.lighter(colour, 3.0) : Qt.darker(colour, 3.0);
    }
}
