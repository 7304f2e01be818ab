pragma Singleton

import QtQuick

// Shadow depths, in pixels.
QtObject {
    readonly property int low: 2
    readonly property int medium: 6
    readonly property int high: 12
}
