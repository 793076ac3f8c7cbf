import QtQuick
import QtQuick.Layouts

// Stands where the sign-in screen goes while nobody is signed in: the wordmark
// and what signing in is for, on the sign-in background.
Rectangle {
    objectName: "signInScreen"
    color: KoviTheme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 96, 460)
        spacing: 18

        KoviWordmark {
            objectName: "welcomeWordmark"
            Layout.alignment: Qt.AlignHCenter
            implicitHeight: 72
            implicitWidth: 160
        }

        Text {
            Layout.fillWidth: true
            text: "Entre com sua conta Google para ver seu Drive, baixar e enviar arquivos."
            font: KoviTheme.font13
            color: KoviTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
