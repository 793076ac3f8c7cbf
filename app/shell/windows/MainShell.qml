import QtQuick
import Kovi
import QtQuick.Layouts

// qmllint disable unqualified
// Not "ComponentBehavior: Bound":
// the window view builds the sidebar and sign-in components it is handed, so they
// cannot be bound to this file and reach its ids through the context.

// The main view. With the main window's parts installed in the shell context it
// is the full window: rail, Drive sidebar, sections, sheets. Without them (a
// view loaded alone) it is the frame only: the rail's mark and the content
// column, which holds the sign-in screen while nobody is signed in.
Loader {
    id: shell

    readonly property var windowState: ShellContext.mainWindow

    sourceComponent: windowState !== null ? mainWindowView : bareFrame

    Component {
        id: mainWindowView
        MainWindowView {
            objectName: "mainWindowView"
            windowState: shell.windowState
            conflictSheet: ShellContext.conflictSheet
            bulkConflictSheet: ShellContext.bulkConflictSheet
            releaseNotes: ShellContext.releaseNotes
            network: ShellContext.network
            home: ShellContext.home
            driveSidebar: ShellContext.driveService !== null ? driveSidebarColumn : null
            loginScreen: signInScreen
        }
    }

    // The sidebar and the sign-in screen load by name at their first showing
    // (DeferredView): the signed-out home shows neither.
    Component {
        id: driveSidebarColumn
        DeferredView {
            viewName: "DriveSidebarColumn"
            properties: ({windowState: Qt.binding(() => shell.windowState)})
        }
    }

    Component {
        id: bareFrame
        RowLayout {
            spacing: 0

            Rectangle {
                Layout.fillHeight: true
                Layout.preferredWidth: 56
                color: KoviTheme.sidebarBackground
                KoviMark {
                    objectName: "railMark"
                    size: 34
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 14
                }
                Rectangle {
                    anchors.right: parent.right
                    width: 1
                    height: parent.height
                    color: KoviTheme.border
                }
            }

            Loader {
                objectName: "mainContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: ShellContext.content.showsSignIn ? signInScreen : signedInScreen
            }
        }
    }

    Component {
        id: signInScreen
        DeferredView {
            id: signIn
            viewName: "LoginView"
            properties: ({
                objectName: "signInScreen",
                auth: Qt.binding(() => ShellContext.auth),
                offersDownloadWithoutAccount: Qt.binding(() => shell.windowState !== null)
            })
            Connections {
                target: signIn.item
                function onDownloadWithoutAccountRequested() { shell.windowState.openLinkSheet("") }
            }
        }
    }

    Component {
        id: signedInScreen
        Item {
            KoviWordmark {
                objectName: "welcomeWordmark"
                anchors.centerIn: parent
                implicitHeight: 72
            }
        }
    }
}
