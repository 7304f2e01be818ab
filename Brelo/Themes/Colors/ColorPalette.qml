import QtQuick
import Brelo.Themes

// The colour roles every palette defines.
QtObject {
    required property ColorRole accent
    required property ColorRole primary
    required property ColorRole text
    required property ColorRole background
    required property ColorRole surface
    required property ColorRole border
    required property ColorRole danger
    required property ColorRole highlight
}
