import QtQuick
import QtQuick.Controls as QQC
import QtQuick.Layouts
import Brelo.Controls as GC
import Brelo.Themes
import tezmodels.Placement 1.0

// Lays the movable selection out as a grid: columns and rows (0 for as many as needed), and
// either the spacing between cells or a rectangle of the frame that the grid fills.
QQC.Dialog {
    id: root

    property size frameSize
    readonly property bool inRectangle: rectangleMode.checked

    function apply() {
        const target = root.inRectangle
                ? Qt.rect(Number(targetX.text), Number(targetY.text), Number(targetWidth.text),
                          Number(targetHeight.text))
                : Qt.rect(0, 0, 0, 0);
        Placement.layOutGrid(Number(columns.text), Number(rows.text), Number(spacingX.text),
                             Number(spacingY.text), target);
    }

    title: qsTr("Lay Out as a Grid")
    modal: true

    onAccepted: root.apply()

    background: GC.Rectangle {
        radius: Radii.large
        border.width: 2
    }
    // In the palette in force, as the other dialogs have it.
    header: GC.Text {
        padding: Spacing.lg
        bottomPadding: 0
        text: root.title
        font.pixelSize: Typography.title
    }
    footer: QQC.DialogButtonBox {
        standardButtons: QQC.Dialog.Ok | QQC.Dialog.Cancel
        background: null
    }

    contentItem: GridLayout {
        columns: 4
        columnSpacing: Spacing.sm
        rowSpacing: Spacing.sm

        GC.Label {
            text: qsTr("Columns:")
        }
        GC.TextField {
            id: columns

            objectName: "gridColumns"
            Layout.preferredWidth: 90
            text: "0"
            validator: IntValidator {
                bottom: 0
                top: 1000
            }
        }
        GC.Label {
            text: qsTr("Rows:")
        }
        GC.TextField {
            id: rows

            objectName: "gridRows"
            Layout.preferredWidth: 90
            text: "0"
            validator: IntValidator {
                bottom: 0
                top: 1000
            }
        }
        GC.Label {
            text: qsTr("Spacing across:")
        }
        GC.TextField {
            id: spacingX

            objectName: "gridSpacingX"
            Layout.preferredWidth: 90
            enabled: !root.inRectangle
            text: "10"
            validator: IntValidator {
                bottom: 0
                top: 100000
            }
        }
        GC.Label {
            text: qsTr("down:")
        }
        GC.TextField {
            id: spacingY

            objectName: "gridSpacingY"
            Layout.preferredWidth: 90
            enabled: !root.inRectangle
            text: "10"
            validator: IntValidator {
                bottom: 0
                top: 100000
            }
        }
        GC.Label {
            Layout.columnSpan: 4
            text: qsTr("0 columns or rows: as many as the selection needs")
            color: Theme.colors.text.disabled
        }
        GC.CheckBox {
            id: rectangleMode

            objectName: "gridInRectangle"
            Layout.columnSpan: 4
            checked: false
            text: qsTr("Fill a rectangle of the frame instead")
        }
        GC.Label {
            text: qsTr("Left, top:")
        }
        GC.TextField {
            id: targetX

            objectName: "gridTargetX"
            Layout.preferredWidth: 90
            enabled: root.inRectangle
            text: "0"
            validator: IntValidator {}
        }
        GC.TextField {
            id: targetY

            objectName: "gridTargetY"
            Layout.preferredWidth: 90
            Layout.columnSpan: 2
            enabled: root.inRectangle
            text: "0"
            validator: IntValidator {}
        }
        GC.Label {
            text: qsTr("Width, height:")
        }
        GC.TextField {
            id: targetWidth

            objectName: "gridTargetWidth"
            Layout.preferredWidth: 90
            enabled: root.inRectangle
            text: String(root.frameSize.width > 0 ? root.frameSize.width : 1920)
            validator: IntValidator {
                bottom: 1
            }
        }
        GC.TextField {
            id: targetHeight

            objectName: "gridTargetHeight"
            Layout.preferredWidth: 90
            Layout.columnSpan: 2
            enabled: root.inRectangle
            text: String(root.frameSize.height > 0 ? root.frameSize.height : 1080)
            validator: IntValidator {
                bottom: 1
            }
        }
    }
}
