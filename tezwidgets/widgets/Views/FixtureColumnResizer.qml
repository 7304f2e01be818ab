import QtQuick

// The grip on the gap after a column of the fixture list's header: a horizontal drag asks for
// the column to be that much wider or narrower than at the start of the drag.
Item {
    id: root

    // The column's width when the drag began.
    property real startWidth: 0

    signal started()
    signal resized(real translation)
    signal finished()

    width: 10

    DragHandler {
        id: drag

        target: null
        yAxis.enabled: false
        cursorShape: Qt.SplitHCursor
        onActiveChanged: {
            if (drag.active)
                root.started();
            else
                root.finished();
        }
        onTranslationChanged: {
            if (drag.active)
                root.resized(drag.translation.x);
        }
    }
    HoverHandler {
        cursorShape: Qt.SplitHCursor
    }
}
