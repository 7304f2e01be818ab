import QtQuick
import QtTest
import tezwidgets
import tezuitest
import tezmodels.PeerModel 1.0

Item {
    id: root

    width: 400
    height: 300

    Component {
        id: detailComponent

        PeerDetailView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "PeerDetailView"
        when: windowShown

        function test_formatValue_data() {
            return [
                { tag: "id text", value: "8e07e3ee6f68", text: "8e07e3ee6f68" },
                { tag: "online", value: true, text: "true" },
                { tag: "offline", value: false, text: "false" },
                { tag: "name", value: "controller-2", text: "controller-2" },
                { tag: "undefined", value: undefined, text: "---" },
                { tag: "null", value: null, text: "---" }
            ];
        }

        function test_formatValue(data) {
            const view = createTemporaryObject(detailComponent, root);
            compare(view.formatValue(data.value), data.text);
        }

        // The id is shown with every bit, also beyond the 53 bits a double holds.
        function test_fullIdOfTheCurrentPeer() {
            FixtureFeed.addPeer(PeerModel.sourceModel, "fedcba9876543211", "far", "10.0.0.7");
            const row = PeerModel.proxyModel.rowCount() - 1;
            const view = createTemporaryObject(detailComponent, root);
            PeerModel.selectionModel.setCurrentIndex(PeerModel.proxyModel.index(row, 0),
                                                     0x0002 /* Select */);
            tryCompare(findChild(view, "valueId"), "text", "0xfedcba9876543211");
            compare(findChild(view, "valueName").text, "far");
            PeerModel.selectionModel.clear();
        }

        function test_promptWithoutCurrentPeer() {
            const view = createTemporaryObject(detailComponent, root);
            compare(view.hasCurrent, false);
            compare(view.valueText(257), "---");
        }
    }
}
