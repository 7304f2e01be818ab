pragma Singleton

import QtQuick

// Animation durations, in milliseconds.
QtObject {
    readonly property int fast: 120
    readonly property int normal: 250
    readonly property int slow: 400
}
