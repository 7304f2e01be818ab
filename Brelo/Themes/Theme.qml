pragma Singleton

import QtQml

// The look of the whole interface: the palette in force and the fixed scales. dark is the only
// state; the main window sets it at start (the palette kept in the settings, else the system's
// colour scheme) and the settings window's switch changes it. Everything that binds to colors
// follows at once.
QtObject {
    id: root

    property bool dark: false
    readonly property ColorPalette colors: root.dark ? ColorsDark : ColorsLight
    readonly property Typography typography: Typography
    readonly property Spacing spacing: Spacing
    readonly property Radii radii: Radii
    readonly property Elevation elevation: Elevation
    readonly property Animation animation: Animation
}
