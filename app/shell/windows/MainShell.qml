import QtQuick
import Kovi
import QtQuick.Layouts

// The main view's frame as this build has it: the icon rail with the logo, and
// the content column, which holds the sign-in screen while nobody is signed in.
RowLayout {
    id: shell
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

    Component {
        id: signInScreen
        LoginView {
            objectName: "signInScreen"
            auth: ShellContext.auth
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
