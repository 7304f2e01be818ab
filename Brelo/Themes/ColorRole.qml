import QtQuick

// One colour with its variants for the states of a control. Unset variants fall back to basic;
// disabled is basic at 40 % opacity (the palettes never set it; derived themes may).
QtObject {
    id: root

    property color basic: "transparent"
    property color hovered: root.basic
    property color pressed: root.basic
    property color active: root.basic
    property color disabled: Qt.rgba(root.basic.r, root.basic.g, root.basic.b, 0.4)
}
