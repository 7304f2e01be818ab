import QtQuick
import QtTest
import Brelo.Themes
import tezwidgets
import tezuitest
import tezmodels.FixtureModel 1.0
import tezmodels.PeerModel 1.0

// Contrast of what the views draw against what they draw it on, read from the live items in
// both palettes and for both inputs: text at least 4.5:1, marks and outlines at least 3:1.
Item {
    id: root

    width: 1500
    height: 600

    Component {
        id: paneComponent

        Item {
            readonly property FixtureView fixtures: fixtureView
            readonly property PeerView peers: peerView
            readonly property StreamView stream: streamView

            anchors.fill: parent

            StreamView {
                id: streamView

                width: 500
                height: 300
                fixtureModel: FixtureModel.proxyModel
            }
            FixtureView {
                id: fixtureView

                x: 500
                width: 1000
                height: 300
            }
            PeerView {
                id: peerView

                x: 500
                y: 300
                width: 1000
                height: 300
            }
        }
    }

    TestCase {
        id: test

        property Item pane
        // Every pair checked: what, its ratio, the least ratio. The ratio is taken at once: a
        // colour read from an item follows the item's later changes.
        property var pairs: []

        function init() {
            FixtureModel.selectionModel.clear();
            PeerModel.selectionModel.clear();
            FixtureFeed.clear(FixtureModel.sourceModel);
            FixtureModel.proxyModel.sort(-1);
        }

        function cleanup() {
            Theme.dark = false;
            StreamTheme.isSecondary = false;
        }

        function check(what, foreground, background, least) {
            test.pairs.push({ what: what, ratio: StreamTheme.contrast(foreground, background),
                              least: least });
        }

        function rowItem(prefix, name) {
            tryVerify(() => findChild(test.pane, prefix + name), 5000, name);
            return findChild(test.pane, prefix + name);
        }

        // A row in each of its four fills: even, odd, selected, under the pointer.
        function checkRows(kind, rows, marks) {
            for (const [state, row] of rows) {
                for (const mark of marks) {
                    // The mark's edge is its ring; the fill keeps the mark's meaning.
                    verify(findChild(row, mark).border.width >= 2, mark);
                    test.check(kind + " " + state + " row, " + mark,
                               findChild(row, mark).border.color, row.color, 3);
                }
                test.check(kind + " " + state + " row, text", row.textColor, row.color, 4.5);
            }
        }

        function test_contrast_data() {
            return [{ tag: "dark, primary", dark: true, secondary: false },
                    { tag: "dark, secondary", dark: true, secondary: true },
                    { tag: "light, primary", dark: false, secondary: false },
                    { tag: "light, secondary", dark: false, secondary: true }];
        }

        function test_contrast(data) {
            Theme.dark = data.dark;
            StreamTheme.isSecondary = data.secondary;
            test.pairs = [];
            FixtureFeed.add(1, { name: "Even" });
            FixtureFeed.add(2, { name: "Odd", useAppSettings: false });
            FixtureFeed.add(3, { name: "Picked" });
            FixtureFeed.offline(2);
            if (PeerModel.sourceModel.rowCount() === 0) {
                FixtureFeed.addPeer(PeerModel.sourceModel, "8e07e3ee6f68", "peer-a", "10.0.0.2");
                FixtureFeed.addPeer(PeerModel.sourceModel, "8e07e3ee6f69", "peer-b", "10.0.0.3");
            }
            test.pane = createTemporaryObject(paneComponent, root);
            FixtureFeed.showFrame(640, 360);

            FixtureModel.selectionModel.select(FixtureModel.proxyModel.index(2, 0),
                                               0x0002 /* Select */);
            FixtureModel.selectionModel.setCurrentIndex(FixtureModel.proxyModel.index(2, 0),
                                                        0x0000 /* NoUpdate */);
            const peerRows = PeerModel.proxyModel.rowCount();
            PeerModel.selectionModel.select(PeerModel.proxyModel.index(peerRows - 1, 0),
                                            0x0002 /* Select */);
            PeerModel.selectionModel.setCurrentIndex(PeerModel.proxyModel.index(peerRows - 1, 0),
                                                     0x0000 /* NoUpdate */);
            const even = test.rowItem("fixtureRow_", "Even");
            const odd = test.rowItem("fixtureRow_", "Odd");
            const picked = test.rowItem("fixtureRow_", "Picked");
            mouseMove(odd, odd.width / 2, odd.height / 2);
            tryCompare(odd, "color", StreamTheme.theme.hovered);
            const hovered = odd;
            test.checkRows("fixture", [["even", even], ["selected", picked],
                                       ["hovered", hovered]], ["onlineCircle"]);
            mouseMove(even, even.width / 2, even.height / 2);
            test.checkRows("fixture", [["odd", odd]], ["onlineCircle"]);

            // The last peer row is selected.
            tryVerify(() => findChild(test.pane.peers, "peerRow_peer-b"));
            const peerSelected = findChild(test.pane.peers, "peerRow_peer-b");
            const peerOther = findChild(test.pane.peers, "peerRow_peer-a");
            mouseMove(test.pane.stream, 10, 10);
            test.checkRows("peer", [["selected", peerSelected], ["plain", peerOther]],
                           ["onlineCircle", "roleCircle"]);
            mouseMove(peerOther, peerOther.width / 2, peerOther.height / 2);
            tryCompare(peerOther, "color", StreamTheme.theme.hovered);
            test.checkRows("peer", [["hovered", peerOther]], ["onlineCircle", "roleCircle"]);

            const header = findChild(test.pane.fixtures, "nameHeader");
            test.check("list header", findChild(header, "headerText").color, header.color, 4.5);

            // The detail panels: labels toned down, values in the text colour.
            const background = Theme.colors.background.basic;
            test.check("detail label", StreamTheme.mutedText, background, 4.5);
            test.check("detail value", Theme.colors.text.basic, background, 4.5);

            // The preview's overlay on its plates, the outlines and the name labels.
            const source = findChild(test.pane.stream, "sourceLabel");
            test.check("overlay text", findChild(source, "text").color, source.color, 4.5);
            const frame = findChild(test.pane.stream, "zoomLabel");
            test.check("zoom text", findChild(frame, "text").color, frame.color, 4.5);
            for (const [what, colour] of [["outline", StreamTheme.outline],
                                          ["hovered outline", StreamTheme.outlineHovered],
                                          ["selected outline", StreamTheme.outlineSelected],
                                          ["console outline", StreamTheme.outlineForeign],
                                          ["orientation marker", StreamTheme.highlight.active]])
                test.check(what, colour, background, 3);
            const label = findChild(findChild(test.pane.stream, "fixture_Picked"), "tooltip");
            tryCompare(label, "visible", true);
            test.check("name label", findChild(label, "text").color, label.color, 4.5);

            const failures = [];
            for (const pair of test.pairs) {
                console.info(data.tag + ": " + pair.what + " " + pair.ratio.toFixed(2) + ":1");
                if (pair.ratio < pair.least)
                    failures.push(pair.what + " " + pair.ratio.toFixed(2) + " < " + pair.least);
            }
            compare(failures, []);
        }

        name: "Contrast"
        when: windowShown
    }
}
