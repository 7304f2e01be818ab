pragma Singleton

import QtQuick
import Brelo.Themes

// The colours of the stream view and of everything that marks the input in force: green while
// the primary input is shown, blue while the secondary is.
QtObject {
    id: root

    property bool isSecondary: false

    readonly property ColorRole primary: ColorRole {
        basic: Theme.colors.accent.basic
        hovered: Theme.colors.accent.hovered
        pressed: Theme.colors.accent.pressed
        active: Theme.colors.accent.active
        disabled: Theme.dark ? Qt.darker(Theme.colors.accent.basic, 3.0)
                             : Qt.lighter(Theme.colors.accent.basic, 3.0)
    }
    readonly property ColorRole secondary: ColorRole {
        basic: Theme.colors.primary.basic
        hovered: Theme.colors.primary.hovered
        pressed: Theme.colors.primary.pressed
        active: Theme.colors.primary.active
        disabled: Theme.dark ? Qt.darker(Theme.colors.primary.basic, 3.0)
                             : Qt.lighter(Theme.colors.primary.basic, 3.0)
    }
    readonly property ColorRole theme: root.isSecondary ? root.secondary : root.primary
    readonly property ColorRole highlight: ColorRole {
        basic: root.shifted(root.theme.basic)
        hovered: root.shifted(root.theme.hovered)
        pressed: root.shifted(root.theme.pressed)
        active: root.shifted(root.theme.active)
        disabled: root.shifted(root.theme.disabled)
    }
    readonly property color selected: root.isSecondary ? "#463481" : "#689c64"

    // Text of a secondary kind (labels, values not in force): the text colour toned towards the
    // background, opaque, and still readable on it.
    readonly property color mutedText: Qt.tint(Theme.colors.background.basic,
                                               Qt.alpha(Theme.colors.text.basic, 0.7))
    // What the stream view's outlines are drawn in: the input's colour, shifted so that it
    // stands out from the background in both palettes.
    readonly property color outline: root.highlight.basic
    readonly property color outlineHovered: root.highlight.hovered
    readonly property color outlineSelected: Theme.colors.text.basic
    readonly property color outlineForeign: Qt.tint(Theme.colors.background.basic,
                                                    Qt.alpha(Theme.colors.text.basic, 0.5))

    // Lighter on the dark palette, darker on the light one.
    function shifted(colour: color): color {
        return Theme.dark ? Qt.lighter(colour, 3.0) : Qt.darker(colour, 3.0);
    }

    // The contrast ratio of two opaque colours, 1 to 21, from their relative luminance.
    function contrast(a: color, b: color): real {
        const luminance = (colour) => {
            const channel = (value) => value <= 0.03928 ? value / 12.92
                                                       : Math.pow((value + 0.055) / 1.055, 2.4);
            return 0.2126 * channel(colour.r) + 0.7152 * channel(colour.g)
                    + 0.0722 * channel(colour.b);
        };
        const la = luminance(a);
        const lb = luminance(b);
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
    }

    // A colour that marks a state in text (live, stalled, no video), lightened on the dark
    // palette and darkened on the light one until it reads on the background (4.5:1): the
    // palettes' reds and role colours are made for fills and frames.
    function legible(colour: color): color {
        const background = Theme.colors.background.basic;
        let shown = colour;
        for (let step = 0; step < 10 && root.contrast(shown, background) < 4.5; ++step)
            shown = Theme.dark ? Qt.lighter(shown, 1.2) : Qt.darker(shown, 1.2);
        return shown;
    }

    // The palette's text colour where it reads on the background (4.5:1), otherwise black or
    // white, whichever reads better: rows and marks keep their colour, their text stays legible.
    function readableOn(background: color): color {
        const text = Theme.colors.text.basic;
        if (root.contrast(text, background) >= 4.5)
            return text;
        return root.contrast("#000000", background) >= root.contrast("#FFFFFF", background)
                ? "#000000" : "#FFFFFF";
    }
}
