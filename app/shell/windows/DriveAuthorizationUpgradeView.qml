import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The full-window prompt to grant once the Drive permission that uploads need.
// Its states come from the sign-in state: waiting for the browser (button
// disabled, "Cancelar" offered) and the last sign-in error in red.
Rectangle {
    id: view
    objectName: "driveAuthorizationUpgrade"

    property var auth

    color: KoviTheme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(view.width - 96, 460)
        spacing: 18

        KoviIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "externaldrive.badge.plus"
            size: 44
            color: KoviTheme.accentLight
        }

        Text {
            Layout.fillWidth: true
            text: "Permissão para enviar ao Drive"
            font.pixelSize: 17
            font.bold: true
            color: KoviTheme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Text {
            Layout.fillWidth: true
            text: "A versão nova também envia arquivos. Autorize essa permissão uma vez; suas credenciais atuais continuam preservadas até a confirmação."
            font: KoviTheme.font13
            color: KoviTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "loginError"
            Layout.fillWidth: true
            visible: !!view.auth && view.auth.loginError !== ""
            text: view.auth ? view.auth.loginError : ""
            font: KoviTheme.font13
            color: KoviTheme.danger
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        UnverifiedAppNotice {
            objectName: "unverifiedNotice"
            Layout.fillWidth: true
            visible: !view.auth || view.auth.loginError === ""
        }

        KoviPrimaryButtonStyle {
            objectName: "authorizeButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: 240
            text: view.auth && view.auth.isLoggingIn ? "Aguardando Google…" : "Autorizar Google Drive"
            enabled: !(view.auth && view.auth.isLoggingIn)
            onClicked: view.auth.startSignIn()
        }

        Button {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            visible: !!view.auth && view.auth.isLoggingIn
            flat: true
            text: "Cancelar"
            contentItem: Text {
                text: "Cancelar"
                font: KoviTheme.font13
                color: KoviTheme.textTertiary
            }
            background: Item {}
            onClicked: view.auth.cancelPendingSignIn()
        }
    }
}
