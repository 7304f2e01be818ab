pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezwidgets
import tezmodels.AvailableSourceModel 1.0
import tezmodels.DeviceModel 1.0
import tezmodels.EthernetModel 1.0
import tezmodels.FixtureModel 1.0
import tezmodules.Settings 1.0
import tezmodules.StreamHandler 1.0
import tezmodules.UpdateManager 1.0

// The main window: preview and fixture panes, peers, the source bar and the log. Closing it
// asks first; the application ends only once the backend has shut down.
ApplicationWindow {
    id: root

    readonly property bool closingConfirmed: quitDialog.closingConfirmed
    readonly property AvailableSourceModel primarySources: AvailableSourceModel {}
    readonly property AvailableSourceModel secondarySources: AvailableSourceModel {}

    // At start: the palette chosen in the preferences, else the system's.
    function applyKeptPalette() {
        const palette = Settings.getPalette();
        const systemDark = Application.styleHints.colorScheme === Qt.ColorScheme.Dark;
        Theme.dark = palette === "system" ? systemDark : palette === "dark";
    }

    function openSettings() {
        settingsLoader.active = true;
        if (settingsLoader.item)
            (settingsLoader.item as Window).requestActivate();
    }

    visible: true
    minimumWidth: 1280
    minimumHeight: 720
    // The screen's working area: shown maximised, and as large where no window manager
    // maximises it (a display without one, as in the demo).
    width: Math.max(root.minimumWidth, Screen.desktopAvailableWidth)
    height: Math.max(root.minimumHeight, Screen.desktopAvailableHeight)
    visibility: Window.Maximized
    title: Application.displayName

    onClosing: (close) => {
        if (root.closingConfirmed)
            return;
        close.accepted = false;
        quitDialog.open();
    }

    Component.onCompleted: {
        root.applyKeptPalette();
        UpdateManager.runAutoCheck();
        Qt.callLater(() => streamView.forceActiveFocus());
    }

    background: Rectangle {
        color: Theme.colors.background.basic
    }

    header: BackupBanner {
        objectName: "backupBanner"
        devices: FixtureModel.sourceModel as DeviceModel
    }

    menuBar: TezMenuBar {
        streamView: streamView
        logVisible: logView.visible
        onPreferencesRequested: root.openSettings()
        onQuitRequested: quitDialog.open()
        onLogVisibilityRequested: (visible) => logView.visible = visible
        onAboutRequested: aboutWindow.show()
        onAboutQtRequested: aboutQtWindow.show()
    }

    // The output controls, in the menu bar's row beside the menus: always at hand, and taking
    // no height from the panes.
    OutputBar {
        objectName: "outputBar"
        parent: root.menuBar
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        z: 1
    }

    Binding {
        target: StreamTheme
        property: "isSecondary"
        value: StreamHandler.isSecondary
    }

    // The preview is the largest pane: at least half the width, and what the side column
    // leaves; the side column takes about a third, more on a narrow window so that its lists
    // stay readable. Every split keeps the sizes the user gives it.
    GC.SplitView {
        id: mainSplit

        objectName: "mainSplit"
        anchors.fill: parent
        orientation: Qt.Vertical

        GC.SplitView {
            id: workSplit

            objectName: "workSplit"
            SplitView.fillHeight: true
            SplitView.minimumHeight: sideSplit.SplitView.minimumHeight
            orientation: Qt.Horizontal

            StreamView {
                id: streamView

                objectName: "streamView"
                fixtureModel: FixtureModel.proxyModel
                SplitView.minimumWidth: root.width / 2
                SplitView.fillWidth: true

                // The overrides in force, along the top of the preview, clear of its corner
                // texts.
                OutputStrip {
                    objectName: "outputStrip"
                    anchors.top: parent.top
                    anchors.topMargin: Spacing.xs
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 240
                    z: 10
                }
            }

            GC.SplitView {
                id: sideSplit

                objectName: "sideSplit"
                SplitView.minimumWidth: 360
                SplitView.maximumWidth: root.width / 2
                SplitView.preferredWidth: Math.min(root.width / 2, Math.max(600, root.width * 0.35))
                SplitView.minimumHeight: fixtureView.SplitView.minimumHeight
                                         + peerView.SplitView.minimumHeight + 4
                orientation: Qt.Vertical

                FixtureView {
                    id: fixtureView

                    objectName: "fixtureView"
                    frameSize: streamView.frameSize
                    previewItem: streamView
                    SplitView.fillHeight: true
                    SplitView.minimumHeight: 160
                }
                // Its header and two rows at the least.
                PeerView {
                    id: peerView

                    objectName: "peerView"
                    SplitView.preferredHeight: 170
                    SplitView.minimumHeight: 120
                }
            }
        }

        // The two sources, each with what the input says of it, and the cut between them. No
        // control here takes the keyboard focus: Space belongs to the preview (panning), and a
        // key must never switch what is on the wall by accident; the cut has its own shortcut.
        RowLayout {
            id: sourceBar

            // Tall enough for the three lines said while no source delivers (whether they show
            // or not, so that the bar keeps its height when they come), with the box's margins
            // and a little air.
            readonly property real neededHeight: Math.max(60, Math.ceil(noVideoLabel.implicitHeight
                                                                        + noVideoDetail.implicitHeight)
                                                                  + 16)

            objectName: "sourceBar"
            SplitView.preferredHeight: sourceBar.neededHeight
            SplitView.minimumHeight: sourceBar.neededHeight
            SplitView.fillWidth: true
            spacing: 10

            Repeater {
                model: 2

                delegate: GC.Rectangle {
                    id: box

                    required property int index
                    readonly property AvailableSourceModel sources: box.index === 0
                                                                   ? root.primarySources
                                                                   : root.secondarySources
                    readonly property int shownIndex: StreamHandler.isSecondary ? 1 : 0
                    readonly property color roleColour: StreamHandler.isSecondary
                                                        ? StreamTheme.secondary.basic
                                                        : StreamTheme.primary.basic

                    objectName: "sourceBox" + box.index
                    Layout.minimumWidth: 100
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 5
                    implicitHeight: 50
                    radius: 5
                    color: Theme.colors.background.basic
                    border.width: box.index === box.shownIndex ? 3 : 0
                    border.color: StreamHandler.videoLost ? Theme.colors.danger.basic
                                                          : box.roleColour
                    Component.onCompleted: box.sources.isSecondary = box.index === 1

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.topMargin: 3
                        anchors.bottomMargin: 3

                        GC.Label {
                            id: boxLabel

                            objectName: "sourceBoxLabel" + box.index
                            Layout.minimumWidth: boxLabel.implicitWidth
                            text: box.sources.isSecondary ? qsTr("Secondary Source:")
                                                          : qsTr("Primary Source:")
                        }
                        GC.ComboBox {
                            id: sourceCombo

                            objectName: "sourceCombo" + box.index
                            // Room for both ends of a name, cut in the middle, beside a reason
                            // while no source delivers.
                            Layout.fillWidth: true
                            Layout.minimumWidth: 120
                            elide: Text.ElideMiddle
                            focusPolicy: Qt.NoFocus
                            model: box.sources
                            textRole: "name"
                            valueRole: "value"
                            currentIndex: box.sources.currentIndex
                            onActivated: (index) => {
                                switch (box.sources.actionAt(index)) {
                                case AvailableSourceModel.OpenFile:
                                    fileDialog.open();
                                    break;
                                case AvailableSourceModel.OpenStream:
                                    streamDialog.open();
                                    break;
                                default:
                                    box.sources.currentIndex = index;
                                    return;
                                }
                                // An action is run, never shown as the choice.
                                sourceCombo.currentIndex = Qt.binding(() => box.sources.currentIndex);
                            }
                        }
                        // What the input says of this source, on air or standing by; a reason
                        // cut short shows whole in the tooltip.
                        GC.Label {
                            id: sourceState

                            readonly property int current: box.sources.sourceState
                            readonly property bool failing: sourceState.current === AvailableSourceModel.Stalled
                                                            || sourceState.current === AvailableSourceModel.Failed

                            objectName: "sourceState" + box.index
                            visible: sourceState.current !== AvailableSourceModel.NotChosen
                            // A reason takes two small lines before it is cut short, and
                            // leaves the source's name its room.
                            Layout.maximumWidth: box.width * 0.3
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: sourceState.current === AvailableSourceModel.Failed
                                            ? Typography.small : Typography.normal
                            font.bold: sourceState.failing
                            color: {
                                if (sourceState.failing)
                                    return StreamTheme.legible(Theme.colors.danger.basic);
                                if (sourceState.current === AvailableSourceModel.Live)
                                    return StreamTheme.legible(box.roleColour);
                                return Theme.colors.text.basic;
                            }
                            text: {
                                switch (sourceState.current) {
                                case AvailableSourceModel.Opening:
                                    return qsTr("Opening...");
                                case AvailableSourceModel.Live:
                                    return qsTr("Live");
                                case AvailableSourceModel.Stalled:
                                    return qsTr("Stalled");
                                case AvailableSourceModel.Failed:
                                    return qsTr("Cannot play: ") + box.sources.sourceReason;
                                default:
                                    return "";
                                }
                            }
                            ToolTip.visible: stateHover.hovered && sourceState.truncated
                            ToolTip.text: sourceState.text
                            ToolTip.delay: 500

                            HoverHandler {
                                id: stateHover
                            }
                        }
                    }

                    FileDialog {
                        id: fileDialog

                        title: qsTr("Open Media File")
                        nameFilters: [qsTr("Video files (*.mkv *.mov *.mp4 *.m4v *.avi *.webm *.mxf *.ts)"),
                                      qsTr("All files (*)")]
                        onAccepted: box.sources.chooseFile(fileDialog.selectedFile)
                    }

                    OpenStreamDialog {
                        id: streamDialog

                        objectName: "streamDialog"
                        sources: box.sources
                        anchors.centerIn: Overlay.overlay
                        onAccepted: box.sources.chooseStream(streamDialog.url)
                    }
                }
            }

            GC.Rectangle {
                // As wide as what it says: while no source delivers, room is taken from the
                // source boxes.
                objectName: "switchBox"
                Layout.minimumWidth: switchRow.implicitWidth + 2 * Spacing.lg
                Layout.preferredWidth: switchRow.implicitWidth + 2 * Spacing.lg
                Layout.fillHeight: true
                Layout.margins: 5

                RowLayout {
                    id: switchRow

                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width)
                    spacing: Spacing.md

                    GC.Button {
                        id: switchButton

                        objectName: "switchButton"
                        text: qsTr("SWITCH")
                        font.bold: true
                        focusPolicy: Qt.NoFocus
                        ToolTip.visible: switchButton.hovered
                        ToolTip.text: qsTr("Cut to the other source (%1)").arg(StreamHandler.cutShortcutText)
                        ToolTip.delay: 500
                        onClicked: StreamHandler.cut()
                    }
                    // While no source delivers: said plainly, with how long and what the
                    // fixtures show meanwhile.
                    ColumnLayout {
                        visible: StreamHandler.videoLost
                        Layout.fillWidth: true
                        spacing: 0

                        GC.Label {
                            id: noVideoLabel

                            objectName: "noVideoLabel"
                            text: qsTr("NO VIDEO")
                            font.bold: true
                            color: StreamTheme.legible(Theme.colors.danger.basic)
                        }
                        GC.Label {
                            id: noVideoDetail

                            objectName: "noVideoDetail"
                            Layout.fillWidth: true
                            font.pixelSize: Typography.small
                            color: StreamTheme.legible(Theme.colors.danger.basic)
                            text: (StreamHandler.msSinceLastFrame < 0
                                   ? qsTr("no frame yet")
                                   : qsTr("%1 s without a frame")
                                     .arg((StreamHandler.msSinceLastFrame / 1000).toFixed(1)))
                                  + "\n" + (StreamHandler.output === StreamHandler.Black
                                             ? qsTr("fixtures black")
                                             : StreamHandler.output === StreamHandler.TestPattern
                                               ? qsTr("fixtures show the test pattern")
                                               : qsTr("fixtures hold the last frame"))
                        }
                    }
                }

                // Deliberate: two modifiers, and a held key cuts once.
                Shortcut {
                    objectName: "cutShortcut"
                    sequence: StreamHandler.cutShortcut
                    autoRepeat: false
                    context: Qt.ApplicationShortcut
                    onActivated: StreamHandler.cut()
                }
            }
        }

        LogView {
            id: logView

            objectName: "logView"
            visible: false
            SplitView.preferredHeight: 200
            SplitView.minimumHeight: 150
            SplitView.maximumHeight: 300
            SplitView.preferredWidth: 1000
        }
    }

    SplitStateKeeper {
        split: mainSplit
        key: "layout/mainSplit"
    }
    SplitStateKeeper {
        split: workSplit
        key: "layout/workSplit"
    }
    SplitStateKeeper {
        split: sideSplit
        key: "layout/sideSplit"
    }

    UpdateBanner {
        objectName: "updateBanner"
        z: 100
    }

    QuitDialog {
        id: quitDialog

        objectName: "quitDialog"
        anchors.centerIn: Overlay.overlay
    }

    CheckUpdatesDialog {
        objectName: "checkUpdatesDialog"
        anchors.centerIn: Overlay.overlay
    }

    SettingsWriteNotice {
        objectName: "settingsWriteNotice"
        anchors.centerIn: Overlay.overlay
    }

    NetworkProblemNotice {
        objectName: "networkProblemNotice"
        anchors.centerIn: Overlay.overlay
    }

    // Once per reason the layout file cannot be written; gone when a later attempt writes it.
    SettingsWriteNotice {
        objectName: "layoutWriteNotice"
        anchors.centerIn: Overlay.overlay
        failure: (FixtureModel.sourceModel as DeviceModel).layoutSaveFailure
        headline: qsTr("The fixture layout cannot be saved to %1.")
        consequence: qsTr("Saving is tried again every few seconds; until then placements are not kept.")
    }

    AboutWindow {
        id: aboutWindow

        objectName: "aboutWindow"
    }

    AboutQtWindow {
        id: aboutQtWindow
    }

    Loader {
        id: settingsLoader

        objectName: "settingsLoader"
        active: false
        Component.onCompleted: EthernetModel.scan()

        sourceComponent: SettingsWindow {
            id: settingsWindow

            modality: Qt.ApplicationModal
            visible: true
            // Deferred: the window is still closing when this runs.
            onClosing: Qt.callLater(() => settingsLoader.active = false)
        }
    }
}
