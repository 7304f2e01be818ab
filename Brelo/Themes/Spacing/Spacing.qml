pragma Singleton

import QtQuick

// Distances between and around items, in pixels.
QtObject {
    readonly property int xs: 4
    readonly property int sm: 8
    readonly property int md: 12
    readonly property int lg: 20
    readonly property int xl: 32
}
