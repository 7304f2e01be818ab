pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import tezwidgets

// The outline of a fixture that is not on the segment: dimmed and dashed, where it will be
// placed. Made by the fixture while it is offline.
Shape {
    id: root

    required property StreamFixture fixture

    objectName: "absentOutline"
    width: root.fixture.width
    height: root.fixture.height
    opacity: 0.6

    ShapePath {
        strokeColor: root.fixture.selected ? StreamTheme.selected : root.fixture.theme
        strokeWidth: Math.max(1, Math.min(root.fixture.strokeX, root.fixture.strokeY))
        strokeStyle: ShapePath.DashLine
        dashPattern: [3, 2]
        fillColor: "transparent"

        PathRectangle {
            width: root.fixture.width
            height: root.fixture.height
        }
    }
}
