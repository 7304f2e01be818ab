pragma ComponentBehavior: Bound

import QtQuick
import tezwidgets

// The inner frame of a selected fixture, with the marker in its top-left corner that shows the
// fixture's orientation. Made by the fixture when it is first selected and kept, hidden while it
// is not: all of a wall may be selected, so it is only these two items, one stroke for both axes (the preview scales them alike); the
// handles, the glow and the name come with StreamFixtureParts.
Rectangle {
    id: root

    required property StreamFixture fixture

    objectName: "selectionFrame"
    // Above the fixture's other parts, the offline outline included.
    z: 1
    visible: root.fixture.selected
    x: root.fixture.strokeX
    y: root.fixture.strokeY
    width: root.fixture.width - 2 * root.fixture.strokeX
    height: root.fixture.height - 2 * root.fixture.strokeY
    color: "transparent"
    border.width: Math.max(1, 2 * Math.min(root.fixture.ratioX, root.fixture.ratioY))
    border.color: StreamTheme.highlight.active

    // At least 4 pixels, so that the orientation reads on a small outline, and never more than
    // half the inner frame.
    Rectangle {
        objectName: "marker"
        width: Math.min(Math.max(4, 6 * root.fixture.ratioX), root.width / 2)
        height: Math.min(Math.max(4, 6 * root.fixture.ratioY), root.height / 2)
        color: StreamTheme.highlight.active
    }
}
