import QtQuick
import QtTest
import tezwidgets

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
                { tag: "id 255", value: 255, text: "ff" },
                { tag: "id 0", value: 0, text: "0" },
                { tag: "large id", value: 0x1234abcd5678, text: "1234abcd5678" },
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

        function test_promptWithoutCurrentPeer() {
            const view = createTemporaryObject(detailComponent, root);
            compare(view.hasCurrent, false);
            compare(view.valueText(257), "---");
        }
    }
}
