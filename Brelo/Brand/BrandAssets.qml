pragma Singleton

import QtQuick
import Brelo.Themes

// The maker's logo images for the palette in force: white for the dark theme, black otherwise.
QtObject {
    readonly property url logo: Theme.dark
                                ? "qrc:/qt/qml/Brelo/Brand/Logos/Dark/BRELO-logo-text_white.png"
                                : "qrc:/qt/qml/Brelo/Brand/Logos/Light/BRELO-logo-text_black.png"
    readonly property url icon: Theme.dark
                                ? "qrc:/qt/qml/Brelo/Brand/Logos/Dark/BRELO-logo-white.png"
                                : "qrc:/qt/qml/Brelo/Brand/Logos/Light/BRELO-logo-black.png"
}
