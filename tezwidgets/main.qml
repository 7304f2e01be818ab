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
import tezmodules.StreamHandler 1.0
import tezmodules.UpdateManager 1.0

// The main window: preview and fixture panes, peers, the source bar and the log. Closing it
// asks first; the application ends only once the backend has shut down.
ApplicationWindow {
    id: root

    readonly property bool closingConfirmed: quitDialog.closingConfirmed
    readonly property AvailableSourceModel primarySources: AvailableSourceModel {}
    readonly property AvailableSourceModel secondarySources: AvailableSourceModel {}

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
        Theme.dark = Application.styleHints.colorScheme === Qt.ColorScheme.Dark;
        UpdateManager.runAutoCheck();
        Qt.callLater(() => switchButton.forceActiveFocus());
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

        RowLayout {
            objectName: "sourceBar"
            SplitView.preferredHeight: 60
            SplitView.minimumHeight: 60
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

                    objectName: "sourceBox" + box.index
                    Layout.minimumWidth: 100
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.margins: 5
                    implicitHeight: 50
                    radius: 5
                    color: Theme.colors.background.basic
                    border.width: box.index === box.shownIndex ? 3 : 0
                    border.color: StreamHandler.isSecondary ? StreamTheme.secondary.basic
                                                            : StreamTheme.primary.basic
                    Component.onCompleted: box.sources.isSecondary = box.index === 1

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.topMargin: 3
                        anchors.bottomMargin: 3

                        GC.Label {
                            Layout.minimumWidth: 200
                            text: box.sources.isSecondary ? qsTr("Secondary Source:")
                                                          : qsTr("Primary Source:")
                        }
                        GC.ComboBox {
                            id: sourceCombo

                            objectName: "sourceCombo" + box.index
                            Layout.fillWidth: true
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
                                    streamDialog.errorText = "";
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
                        GC.Label {
                            objectName: "sourceError" + box.index
                            visible: box.sources.sourceError !== ""
                            Layout.maximumWidth: box.width / 3
                            elide: Text.ElideRight
                            text: qsTr("Cannot play: ") + box.sources.sourceError
                            color: Theme.colors.danger.basic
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

                        anchors.centerIn: Overlay.overlay
                        onAccepted: {
                            if (box.sources.chooseStream(streamDialog.url))
                                return;
                            streamDialog.errorText = qsTr("Not a stream URL: ") + streamDialog.url;
                            streamDialog.open();
                        }
                    }
                }
            }

            GC.Rectangle {
                Layout.minimumWidth: 50
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 5

                GC.Button {
                    id: switchButton

                    objectName: "switchButton"
                    anchors.centerIn: parent
                    text: qsTr("SWITCH")
                    font.bold: true
                    onClicked: StreamHandler.isSecondary = !StreamHandler.isSecondary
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
