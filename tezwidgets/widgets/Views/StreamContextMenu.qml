import QtQuick
import Brelo.Controls as GC
import tezwidgets

// The preview's context menu: the placement commands for the selection, and Fit.
GC.Menu {
    id: root

    required property StreamActions actions

    GC.MenuItem {
        action: root.actions.undo
    }
    GC.MenuItem {
        action: root.actions.redo
    }
    GC.MenuSeparator {}
    StreamArrangeMenu {
        title: qsTr("&Align")
        actions: [root.actions.alignLeft, root.actions.alignRight, root.actions.alignTop,
                  root.actions.alignBottom, root.actions.alignHorizontalCenters,
                  root.actions.alignVerticalCenters]
    }
    StreamArrangeMenu {
        title: qsTr("&Distribute")
        actions: [root.actions.distributeHorizontally, root.actions.distributeVertically]
    }
    GC.MenuItem {
        action: root.actions.rotateClockwise
    }
    GC.MenuItem {
        action: root.actions.rotateCounterClockwise
    }
    GC.MenuSeparator {}
    GC.MenuItem {
        action: root.actions.fit
    }
}
