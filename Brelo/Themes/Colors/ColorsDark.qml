pragma Singleton

import QtQuick
import Brelo.Themes

ColorPalette {
    accent: ColorRole {
        basic: "#166E31"
        hovered: "#1C7F39"
        pressed: "#145A2A"
        active: "#49895c"
    }
    primary: ColorRole {
        basic: "#103A5D"
        hovered: "#14486F"
        pressed: "#0C2C44"
        active: "#456e91"
    }
    text: ColorRole {
        basic: "#FFFFFF"
        hovered: "#E6E6E6"
        pressed: "#CCCCCC"
        active: "#FFFFFF"
    }
    background: ColorRole {
        basic: "#1E1E1E"
        hovered: "#262626"
        pressed: "#2E2E2E"
        active: "#464646"
    }
    surface: ColorRole {
        basic: "#2A2A2A"
        hovered: "#333333"
        pressed: "#3A3A3A"
        active: "#333333"
    }
    border: ColorRole {
        basic: "#3A3A3A"
        hovered: "#4A4A4A"
        pressed: "#5A5A5A"
        active: "#4A4A4A"
    }
    danger: ColorRole {
        basic: "#CC0000"
        hovered: "#E01A1A"
        pressed: "#B50000"
        active: "#CC0000"
    }
    highlight: ColorRole {
        basic: "#995e2d6a"
        hovered: "#c25cde"
        pressed: "#c476dc"
        active: "#e8b8f5"
    }
}
