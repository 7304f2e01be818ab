pragma Singleton

import QtQuick
import Brelo.Themes

// The accent and primary roles are the dark palette's colours lightened by lightFactor.
ColorPalette {
    id: root

    readonly property real lightFactor: 1.6

    accent: ColorRole {
        basic: Qt.lighter("#166E31", root.lightFactor)
        hovered: Qt.lighter("#1C7F39", root.lightFactor)
        pressed: Qt.lighter("#145A2A", root.lightFactor)
        active: Qt.lighter("#0c5121", root.lightFactor)
    }
    primary: ColorRole {
        basic: Qt.lighter("#103A5D", root.lightFactor)
        hovered: Qt.lighter("#14486F", root.lightFactor)
        pressed: Qt.lighter("#0C2C44", root.lightFactor)
        active: Qt.lighter("#092b46", root.lightFactor)
    }
    text: ColorRole {
        basic: "#222222"
        hovered: "#222222"
        pressed: "#222222"
        active: "#222222"
    }
    background: ColorRole {
        basic: "#FFFFFF"
        hovered: "#F5F5F5"
        pressed: "#EDEDED"
        active: "#F5F5F5"
    }
    surface: ColorRole {
        basic: "#F3F3F3"
        hovered: "#E6E6E6"
        pressed: "#DADADA"
        active: "#E6E6E6"
    }
    border: ColorRole {
        basic: "#D0D0D0"
        hovered: "#C0C0C0"
        pressed: "#B0B0B0"
        active: "#C0C0C0"
    }
    danger: ColorRole {
        basic: "#CC0000"
        hovered: "#E01A1A"
        pressed: "#B50000"
        active: "#CC0000"
    }
    highlight: ColorRole {
        basic: "#999c72a7"
        hovered: "#7e458e"
        pressed: "#492155"
        active: "#381242"
    }
}
