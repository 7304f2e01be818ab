pragma Singleton

import QtQuick

// Corner radii, in pixels.
QtObject {
    readonly property int xs: 2
    readonly property int small: 4
    readonly property int medium: 8
    readonly property int large: 12
    readonly property int xl: 16
    readonly property int xxl: 20
}
