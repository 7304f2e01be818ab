import QtQuick
import QtTest
import tezwidgets
import tezmodules.UpdateManager 1.0

Item {
    id: root

    width: 800
    height: 600

    Component {
        id: bannerComponent

        UpdateBanner {}
    }

    TestCase {
        name: "UpdateBanner"
        when: windowShown

        function test_noUpdateHidesItself() {
            const banner = createTemporaryObject(bannerComponent, root);
            UpdateManager.noUpdateAvailable();
            compare(banner.updateText, "No update available");
            compare(banner.bannerVisible, true);
            compare(banner.visible, true);
            compare(findChild(banner, "updateButton").visible, false);
            tryCompare(banner, "x", 16);
            tryCompare(banner, "bannerVisible", false, 3600);
            tryCompare(banner, "visible", false);
            verify(banner.x < 0, "slid out to the left");
        }

        function test_failureHidesItself() {
            const banner = createTemporaryObject(bannerComponent, root);
            UpdateManager.updateCheckFailed("timeout");
            compare(banner.updateText, "Update check failed: timeout");
            tryCompare(banner, "bannerVisible", false, 3600);
        }

        function test_newVersionStaysUntilClosed() {
            const banner = createTemporaryObject(bannerComponent, root);
            UpdateManager.noUpdateAvailable();
            // A new version replaces a message that was about to go away.
            UpdateManager.updateAvailable("9.9.9");
            compare(banner.updateText, "Version 9.9.9 available");
            compare(findChild(banner, "updateButton").visible, true);
            wait(3500);
            compare(banner.bannerVisible, true);
            compare(banner.visible, true);

            mouseClick(findChild(banner, "closeBannerButton"));
            compare(banner.bannerVisible, false);
            tryCompare(banner, "visible", false);
        }
    }
}
