pragma Singleton

import QtQuick

// Text pixel sizes.
QtObject {
    readonly property int small: 12
    readonly property int normal: 16
    readonly property int large: 22
    readonly property int title: 28
}
