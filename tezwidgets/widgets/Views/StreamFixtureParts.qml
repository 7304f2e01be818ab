pragma ComponentBehavior: Bound

import QtQuick
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets

// What a fixture shows while it is looked at or worked on: the glow of the selected outline, the
// rotation handles and the name label. Made by the fixture only then: a wall has thousands of
// fixtures, most of them idle, and of a large selection only the current one glows and is named
// (its selection frame is StreamFixtureSelection).
Item {
    id: root

    required property StreamFixture fixture

    // Above the fixture's other parts, the offline outline included.
    z: 1
    width: root.fixture.width
    height: root.fixture.height

    // The glow of the selected outline, where the view wants it.
    GC.Border {
        objectName: "glow"
        visible: root.fixture.glowShown && root.fixture.onlinestatus
        strokeLeft: root.fixture.strokeX
        strokeRight: root.fixture.strokeX
        strokeTop: root.fixture.strokeY
        strokeBottom: root.fixture.strokeY
        strokeColor: root.fixture.theme
        highlighted: root.fixture.glowShown
        highlightShadow: StreamTheme.theme.hovered
        // A glow of a few pixels: a larger one would cover the neighbours of a small
        // root.fixture.
        highlightBlur: Math.min(6, Math.min(root.fixture.width, root.fixture.height) / 4)
        highlightSpread: Math.min(2, Math.min(root.fixture.width, root.fixture.height) / 10)
    }

    Repeater {
        model: 4

        delegate: StreamRotationHandle {
            id: handle

            required property int index

            cornerIndex: handle.index
            allowed: root.fixture.useappsettings
            glowing: root.fixture.useappsettings && root.fixture.activeCornerIndex >= 0
            corner: Qt.point(handle.index % 2 === 1 ? root.fixture.width : 0,
                             handle.index >= 2 ? root.fixture.height : 0)
            size: root.fixture.handleSize
            hitSize: root.fixture.handleHitSize
            onHoveredChanged: {
                if (handle.hovered)
                    root.fixture.activeCornerIndex = handle.cornerIndex;
                else if (root.fixture.activeCornerIndex === handle.cornerIndex)
                    root.fixture.activeCornerIndex = -1;
            }
            onStarted: (scenePosition) => {
                root.fixture.turning = true;
                root.fixture.rotationStarted(scenePosition);
            }
            onMoved: (scenePosition) => root.fixture.rotationMoved(scenePosition)
            onEnded: {
                root.fixture.turning = false;
                root.fixture.rotationEnded();
            }
        }
    }

    // The name, beside the fixture and inside the view: above the rotated outline,
    // below it where there is no room above, moved in from the view's sides. A plain
    // item, so that nothing else (a click elsewhere, a menu) can close it.
    GC.Rectangle {
        id: tooltip

        readonly property real gap: 4
        readonly property Item space: root.fixture.tooltipSpace
        readonly property real spaceWidth: tooltip.space ? tooltip.space.width : 0
        readonly property real spaceHeight: tooltip.space ? tooltip.space.height : 0
        // The rotated bounding box in the label's space; computed only while the label shows,
        // so that a large selection being dragged does not compute it for every fixture at
        // every step.
        readonly property rect box: {
            if (!root.fixture.nameShown)
                return Qt.rect(0, 0, 0, 0);
            void root.fixture.x;
            void root.fixture.y;
            void root.fixture.width;
            void root.fixture.height;
            void root.fixture.rotation;
            void root.fixture.tooltipOrigin;
            if (!root.fixture.tooltipSpace)
                return Qt.rect(0, 0, 0, 0);
            const corners = root.fixture.corners(root.fixture.tooltipSpace);
            let left = corners[0].x;
            let right = left;
            let top = corners[0].y;
            let bottom = top;
            for (const corner of corners) {
                left = Math.min(left, corner.x);
                right = Math.max(right, corner.x);
                top = Math.min(top, corner.y);
                bottom = Math.max(bottom, corner.y);
            }
            return Qt.rect(left, top, right - left, bottom - top);
        }
        readonly property real above: tooltip.box.y - tooltip.gap - tooltip.height

        objectName: "tooltip"
        parent: root.fixture.tooltipSpace
        z: 300
        visible: root.fixture.nameShown && tooltip.box.x + tooltip.box.width > 0
                 && tooltip.box.x < tooltip.spaceWidth
                 && tooltip.box.y + tooltip.box.height > 0
                 && tooltip.box.y < tooltip.spaceHeight
        width: label.implicitWidth + 2 * Spacing.sm
        height: label.implicitHeight + Spacing.xs
        x: Math.max(0, Math.min(tooltip.spaceWidth - tooltip.width,
                                tooltip.box.x + (tooltip.box.width - tooltip.width) / 2))
        y: Math.max(0, Math.min(tooltip.spaceHeight - tooltip.height,
                                tooltip.above >= 0 ? tooltip.above
                                                   : tooltip.box.y + tooltip.box.height
                                                     + tooltip.gap))
        color: Theme.colors.background.basic
        border.color: Theme.colors.border.pressed

        GC.Text {
            id: label

            objectName: "text"
            anchors.centerIn: parent
            text: root.fixture.outsideframe ? qsTr("%1 (outside the frame)").arg(root.fixture.name)
                                            : root.fixture.name
            font.pixelSize: Typography.small
        }
    }
}
