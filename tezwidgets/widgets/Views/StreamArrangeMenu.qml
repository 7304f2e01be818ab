pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brelo.Controls as GC

// A sub-menu with one entry per action given.
GC.Menu {
    id: root

    property list<Action> actions

    Instantiator {
        model: root.actions

        delegate: GC.MenuItem {
            id: entry

            required property Action modelData

            action: entry.modelData
        }
        onObjectAdded: (index, object) => root.insertItem(index, object as MenuItem)
        onObjectRemoved: (index, object) => root.removeItem(object as MenuItem)
    }
}
