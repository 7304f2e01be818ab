import QtQuick
import QtTest
import Brelo.Controls as GC
import Brelo.Themes

Item {
    id: root

    width: 640
    height: 480

    Component {
        id: menuBarItemComponent

        GC.MenuBarItem {}
    }
    Component {
        id: menuItemComponent

        GC.MenuItem {}
    }
    Component {
        id: comboComponent

        GC.ComboBox {
            textRole: "name"
            model: ListModel {}
        }
    }
    Component {
        id: dialogComponent

        GC.Dialog {
            message: "Really?"
            title: "Question"
        }
    }
    Component {
        id: slowDialogComponent

        GC.Dialog {
            message: "Really?"
            title: "Question"
            enter: Transition {
                NumberAnimation {
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 2000
                }
            }
        }
    }
    Component {
        id: borderComponent

        Item {
            width: 100
            height: 60

            GC.Border {
                strokeColor: "red"
                strokeTop: 0
                strokeLeft: 4
                strokeRight: 4
                strokeBottom: 2
            }
        }
    }
    Component {
        id: colorRoleComponent

        ColorRole {
            basic: "#166E31"
        }
    }

    TestCase {
        name: "Mnemonics"
        when: windowShown

        function test_parse_data() {
            return [
                { tag: "ampersand at the start", text: "&File", display: "File", mnemonic: "F" },
                { tag: "ampersand inside", text: "Sa&ve", display: "Save", mnemonic: "V" },
                { tag: "no ampersand", text: "Edit", display: "Edit", mnemonic: "" },
                { tag: "trailing ampersand", text: "Salt&", display: "Salt&", mnemonic: "" },
                { tag: "only the first counts", text: "&A&B", display: "A&B", mnemonic: "A" }
            ];
        }

        function test_parse(data) {
            for (const component of [menuBarItemComponent, menuItemComponent]) {
                const item = createTemporaryObject(component, root, { text: data.text });
                verify(item);
                compare(item.displayText, data.display);
                compare(item.mnemonic, data.mnemonic);
            }
        }

        function test_reparsedOnTextChange() {
            const item = createTemporaryObject(menuBarItemComponent, root, { text: "&File" });
            item.text = "&Help";
            compare(item.displayText, "Help");
            compare(item.mnemonic, "H");
        }
    }

    TestCase {
        name: "ComboBoxText"
        when: windowShown

        function test_keepsTextWhileRefilled() {
            const box = createTemporaryObject(comboComponent, root);
            box.model.append({ name: "eth0" });
            box.model.append({ name: "eth1" });
            box.currentIndex = 1;
            compare(box.persistentText, "eth1");
            compare(box.contentItem.text, "eth1");

            box.model.clear();
            compare(box.displayText, "");
            compare(box.contentItem.text, "eth1", "the last non-empty text stays while empty");
            box.model.append({ name: "wlan0" });
            box.model.append({ name: "eth2" });
            compare(box.contentItem.text, "eth1", "refilling alone changes nothing");

            box.currentIndex = 1;
            compare(box.contentItem.text, "eth2");
        }

        function test_takesTextAtCompletion() {
            const box = createTemporaryObject(comboComponent, root);
            compare(box.persistentText, "");
            box.model.append({ name: "first" });
            box.currentIndex = 0;
            compare(box.contentItem.text, "first");
        }
    }

    TestCase {
        name: "DialogFocus"
        when: windowShown

        function openDialog() {
            const dialog = createTemporaryObject(dialogComponent, root);
            dialog.open();
            tryCompare(dialog, "opened", true);
            const accept = findChild(dialog.footer, "acceptButton");
            const reject = findChild(dialog.footer, "rejectButton");
            tryCompare(accept, "activeFocus", true);
            return { dialog: dialog, accept: accept, reject: reject };
        }

        function test_acceptHasFocusOnEveryOpen() {
            const parts = openDialog();
            keyClick(Qt.Key_Tab);
            tryCompare(parts.reject, "activeFocus", true);
            parts.dialog.close();
            tryCompare(parts.dialog, "visible", false);
            parts.dialog.open();
            tryCompare(parts.accept, "activeFocus", true);
        }

        function test_tabAndBacktabMoveBetweenButtons() {
            const parts = openDialog();
            keyClick(Qt.Key_Tab);
            compare(parts.reject.activeFocus, true);
            keyClick(Qt.Key_Tab);
            compare(parts.accept.activeFocus, true);
            keyClick(Qt.Key_Backtab);
            compare(parts.reject.activeFocus, true);
            keyClick(Qt.Key_Backtab);
            compare(parts.accept.activeFocus, true);
        }

        function test_returnAnswersWithTheFocusedButton_data() {
            return [
                { tag: "Return on accept", key: Qt.Key_Return, tabs: 0, signal: "accepted" },
                { tag: "Enter on accept", key: Qt.Key_Enter, tabs: 0, signal: "accepted" },
                { tag: "Return on reject", key: Qt.Key_Return, tabs: 1, signal: "rejected" },
                { tag: "Enter on reject", key: Qt.Key_Enter, tabs: 1, signal: "rejected" }
            ];
        }

        function test_returnAnswersWithTheFocusedButton(data) {
            const parts = openDialog();
            const accepted = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"accepted\" }", root);
            const rejected = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"rejected\" }", root);
            accepted.target = parts.dialog;
            rejected.target = parts.dialog;
            for (let i = 0; i < data.tabs; ++i)
                keyClick(Qt.Key_Tab);
            keyClick(data.key);
            compare(accepted.count, data.signal === "accepted" ? 1 : 0);
            compare(rejected.count, data.signal === "rejected" ? 1 : 0);
            tryCompare(parts.dialog, "visible", false);
        }

        // The accept button gets the focus once per opening: a Tab pressed during the opening
        // transition still counts when the dialog has opened.
        function test_tabDuringOpeningIsKept() {
            const dialog = createTemporaryObject(slowDialogComponent, root);
            const rejected = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"rejected\" }", root);
            rejected.target = dialog;
            dialog.open();
            const accept = findChild(dialog.footer, "acceptButton");
            const reject = findChild(dialog.footer, "rejectButton");
            tryCompare(accept, "activeFocus", true);
            if (dialog.opened)
                skip("the opening transition ended before the Tab could be pressed");
            keyClick(Qt.Key_Tab);
            compare(reject.activeFocus, true);
            tryCompare(dialog, "opened", true);
            compare(reject.activeFocus, true);
            keyClick(Qt.Key_Return);
            compare(rejected.count, 1);
        }

        function test_recolouredWhileOpen() {
            const parts = openDialog();
            Theme.dark = false;
            compare(parts.dialog.background.color, ColorsLight.background.basic);
            Theme.dark = true;
            compare(parts.dialog.background.color, ColorsDark.background.basic);
            Theme.dark = false;
        }
    }

    TestCase {
        name: "BorderStrips"
        when: windowShown

        function test_zeroStrokeHidesOnlyItsStrip() {
            const holder = createTemporaryObject(borderComponent, root);
            const top = findChild(holder, "topStrip");
            const left = findChild(holder, "leftStrip");
            const right = findChild(holder, "rightStrip");
            const bottom = findChild(holder, "bottomStrip");
            compare(top.visible, false);
            compare(left.visible, true);
            compare(right.visible, true);
            compare(bottom.visible, true);
            compare(left.y, 0);
            compare(left.height, 60);
            compare(right.height, 60);
            compare(left.width, 4);
            compare(right.x, 96);
            compare(bottom.y, 58);
            compare(bottom.width, 100);
        }
    }

    TestCase {
        name: "Colours"

        function test_disabledIsBasicAtFortyPercent() {
            const role = createTemporaryObject(colorRoleComponent, root);
            const basic = Qt.color("#166E31");
            fuzzyCompare(role.disabled.r, basic.r, 0.002);
            fuzzyCompare(role.disabled.g, basic.g, 0.002);
            fuzzyCompare(role.disabled.b, basic.b, 0.002);
            fuzzyCompare(role.disabled.a, 0.4, 0.002);
            role.basic = "#103A5D";
            fuzzyCompare(role.disabled.b, Qt.color("#103A5D").b, 0.002);
        }

        function test_unsetVariantsFollowBasic() {
            const role = createTemporaryObject(colorRoleComponent, root);
            compare(role.hovered, role.basic);
            compare(role.pressed, role.basic);
            compare(role.active, role.basic);
        }

        function test_lightPaletteLightensTheDarkColours() {
            compare(ColorsLight.lightFactor, 1.6);
            compare(ColorsLight.accent.basic, Qt.lighter("#166E31", 1.6));
            compare(ColorsLight.primary.active, Qt.lighter("#092b46", 1.6));
            compare(Theme.colors, Theme.dark ? ColorsDark : ColorsLight);
        }
    }
}
