import QtQuick
import tezmodules.Settings 1.0

// What this program is, who makes it and where to get help.
AboutFrame {
    id: root

    readonly property string supportUrl: Settings.getSupportPageUrl()
    readonly property string updateHost: {
        // The scheme is optional in the setting (https is meant then).
        const match = /^\s*(?:[a-z][a-z0-9+.-]*:\/\/)?([^/:\s]+)/i.exec(Settings.getUpdateServiceUrl());
        return match ? match[1] : "";
    }

    width: 500
    height: 440
    title: qsTr("About ") + Application.displayName
    text: "<h1>" + Application.displayName + "</h1>"
          + "<p>" + qsTr("Version %1").arg(Application.version) + "</p>"
          + "<p>" + qsTr("Turns live video into pixels for the LED fixtures on your network.")
          + "</p>"
          + "<p>" + qsTr("Copyright © %1. All rights reserved.").arg(Application.organization)
          + "</p>"
          + "<p>" + qsTr("This program is provided as is, without warranty of any kind. "
                         + "It uses free software components under their own licences; see "
                         + "the <a href=\"%1\">licence notices</a>.").arg(root.supportUrl)
          + "</p>"
          + "<p>" + qsTr("Help and documentation: <a href=\"%1\">%1</a>").arg(root.supportUrl)
          + "</p>"
          + "<p>" + qsTr("Updates are looked up at %1.").arg(root.updateHost) + "</p>"

    onLinkActivated: (link) => {
        console.info("Go visit " + link);
        Qt.openUrlExternally(link);
    }
}
