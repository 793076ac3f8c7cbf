import QtQuick
import Kovi

// The root view of the main window: the prompt for the Drive upload permission
// while a signed-in user still lacks it, else the main view.
Item {
    id: root

    readonly property var content: ShellContext.content

    Loader {
        objectName: "rootScreen"
        anchors.fill: parent
        sourceComponent: root.content.screen === "driveAuthorizationUpgrade" ? upgradeScreen : mainScreen
    }

    Component {
        id: upgradeScreen
        DeferredView {
            viewName: "DriveAuthorizationUpgradeView"
            properties: ({auth: Qt.binding(() => ShellContext.signIn)})
        }
    }

    Component {
        id: mainScreen
        MainShell {}
    }
}
