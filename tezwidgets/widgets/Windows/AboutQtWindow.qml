import QtQuick

// The toolkit this program is built with, its licensing and its owner's notices.
AboutFrame {
    id: root

    // The run-time toolkit version, set by the application entry on the engine's root context.
    // qmllint disable unqualified
    readonly property string qtVersion: typeof QT_VERSION === "string" ? QT_VERSION : ""
    // qmllint enable unqualified

    width: 800
    height: 600
    title: qsTr("About Qt")
    textAlignment: Text.AlignLeft
    text: "<h1>" + qsTr("About Qt") + "</h1>"
          + "<p>" + qsTr("This program uses Qt version %1.").arg(root.qtVersion) + "</p>"
          + "<p>" + qsTr("Qt is a cross-platform toolkit for building applications with "
                         + "graphical user interfaces, and for the networking, multimedia and "
                         + "other services such applications need, from one code base for "
                         + "desktop, mobile and embedded systems.") + "</p>"
          + "<p>" + qsTr("Qt is available under commercial licences for the development of "
                         + "proprietary software, and under the GNU Lesser General Public "
                         + "License version 3 and the GNU General Public License versions 2 "
                         + "and 3 for software that complies with their terms. Some parts are "
                         + "available under other licences.") + "</p>"
          + "<p>" + qsTr("Qt and the Qt logo are trademarks of The Qt Company Ltd. and its "
                         + "subsidiaries. Qt is developed as an open source project with the "
                         + "participation of its community and is owned by The Qt Company Ltd.")
          + "</p>"
          + "<p>" + qsTr("See <a href=\"%1\">%1</a> for an overview of the licensing options "
                         + "and <a href=\"%2\">%2</a> for more about Qt.")
                    .arg("https://www.qt.io/licensing/").arg("https://www.qt.io/") + "</p>"

    onLinkActivated: (link) => Qt.openUrlExternally(link)
}
