import QtQuick
import QtQuick.Controls
import QtTest
import Brelo.Themes
import tezwidgets
import tezuitest
import tezmodels.EthernetModel 1.0

// The state line under the peers and the notice of a problem, from the library's network state
// events on the bus.
Item {
    id: root

    width: 800
    height: 400

    Component {
        id: paneComponent

        Item {
            readonly property PeerView peers: peerView
            readonly property NetworkProblemNotice notice: notice

            anchors.fill: parent

            PeerView {
                id: peerView

                width: 800
                height: 200
            }
            NetworkProblemNotice {
                id: notice

                anchors.centerIn: parent
            }
        }
    }

    TestCase {
        id: test

        property Item pane

        readonly property string problem: "another controller on this host already uses the "
                                          + "Tez ports (7000, 7002)"

        function init() {
            FixtureFeed.networkState({ interfaceName: "tz0", stateText: "tz0: connected",
                                       groupBound: true, statusBound: true, joined: true });
            test.pane = createTemporaryObject(paneComponent, root);
            verify(test.pane);
        }

        function label() {
            return findChild(test.pane.peers, "interfaceStateLabel");
        }

        function test_stateLineIsTheLibrarys() {
            compare(test.label().text, "tz0: connected");
            verify(test.label().visible);
            verify(!test.label().warning);
            FixtureFeed.networkState({ interfaceName: "tz0",
                                       stateText: "tz0: no IPv4 address, waiting" });
            compare(test.label().text, "tz0: no IPv4 address, waiting");
            verify(!test.label().warning);
            verify(!test.pane.notice.opened);
        }

        // A problem shows as a warning on the state line and in a notice, once; a new problem
        // opens the notice again.
        function test_problemIsShownProminently() {
            FixtureFeed.networkState({ interfaceName: "tz0", stateText: "tz0: not listening",
                                       problem: test.problem });
            verify(test.label().warning);
            compare(test.label().background.color, Theme.colors.danger.basic);
            verify(StreamTheme.contrast(test.label().color, Theme.colors.danger.basic) >= 4.5);
            tryCompare(test.pane.notice, "opened", true);
            verify(findChild(test.pane.notice.contentItem, "networkProblemText").text
                   .includes(test.problem));

            mouseClick(findChild(test.pane.notice.contentItem, "networkNoticeButton"));
            tryCompare(test.pane.notice, "visible", false);
            // Published again, as on a state request: nothing new.
            FixtureFeed.networkState({ interfaceName: "tz0", stateText: "tz0: not listening",
                                       problem: test.problem });
            wait(50);
            verify(!test.pane.notice.visible);

            mouseMove(test.label(), 5, 5);
            tryCompare(test.label().ToolTip, "visible", true);
            verify(test.label().ToolTip.text.includes(test.problem));

            FixtureFeed.networkState({ interfaceName: "tz0", stateText: "tz0: not listening",
                                       problem: "the group join was refused" });
            tryCompare(test.pane.notice, "opened", true);
            FixtureFeed.networkState({ interfaceName: "tz0", stateText: "tz0: connected",
                                       groupBound: true, statusBound: true, joined: true });
            tryCompare(test.pane.notice, "visible", false);
            verify(!test.label().warning);
        }

        name: "NetworkState"
        when: windowShown
    }
}
