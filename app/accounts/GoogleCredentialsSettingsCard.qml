import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kovi

// The card of the settings' "Conta" section where the user puts an OAuth client of
// their own in place of the application's, or goes back to it. The settings window
// places it inside its card frame; the state and rules are GoogleCredentialsCardModel's.
Item {
    id: root

    // The account manager (AuthManager.shared in the application).
    property AuthManager auth: null
    // The model, for the settings window and tests.
    readonly property alias cardModel: vm

    implicitWidth: 520
    implicitHeight: content.implicitHeight + 28

    GoogleCredentialsCardModel {
        id: vm
        auth: root.auth
    }

    // Each time the card is shown it looks at what the keyring holds now.
    onVisibleChanged: if (visible) vm.refresh()

    component CardText: Text {
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    component LinkText: Text {
        signal activated()
        textFormat: Text.PlainText
        font.pixelSize: KoviTheme.font11.pixelSize
        font.underline: linkArea.containsMouse
        color: KoviTheme.accentLight
        MouseArea {
            id: linkArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.activated()
        }
    }

    // A small bordered button; `prominent` fills it with the accent.
    component SmallButton: T.Button {
        id: small
        property bool prominent: false
        padding: 0
        leftPadding: 10
        rightPadding: 10
        implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
        implicitHeight: 24
        contentItem: Text {
            text: small.text
            textFormat: Text.PlainText
            font: KoviTheme.font11Medium
            color: !small.enabled ? KoviTheme.textTertiary : "white"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: small.prominent && small.enabled ? KoviTheme.accent : KoviTheme.surfaceRaised
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, small.enabled ? 0.12 : 0.06)
            opacity: small.down ? 0.8 : 1
        }
    }

    component CredentialField: T.TextField {
        id: field
        implicitWidth: 200
        implicitHeight: 26
        leftPadding: 8
        rightPadding: 8
        verticalAlignment: TextInput.AlignVCenter
        font.pixelSize: 11
        font.family: "monospace"
        color: KoviTheme.textPrimary
        selectionColor: KoviTheme.accent
        selectedTextColor: "white"
        placeholderTextColor: KoviTheme.textTertiary
        Layout.fillWidth: true

        Text {
            x: field.leftPadding
            width: field.width - field.leftPadding - field.rightPadding
            height: field.height
            verticalAlignment: Text.AlignVCenter
            visible: field.length === 0 && field.preeditText.length === 0
            text: field.placeholderText
            textFormat: Text.PlainText
            font: field.font
            color: field.placeholderTextColor
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: 6
            color: KoviTheme.background
            border.width: 1
            border.color: field.activeFocus ? KoviTheme.accentLight : Qt.rgba(1, 1, 1, 0.12)
        }
    }

    // A confirmation over the window: title, message, "Cancelar" and the destructive choice.
    component Confirmation: T.Dialog {
        id: dialog
        property string message
        property string destructiveText
        // Follows the model's flag; closing by any means tells the model.
        property bool shown: false
        signal destroyRequested()
        signal dismissed()

        onShownChanged: shown ? open() : close()
        Component.onCompleted: if (shown) open()
        onClosed: dismissed()

        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(340, (parent ? parent.width : 340) - 32)
        padding: 18
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        closePolicy: T.Popup.CloseOnEscape

        background: Rectangle {
            radius: 12
            color: KoviTheme.surfaceRaised
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.1)
        }
        T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.5) }

        contentItem: ColumnLayout {
            spacing: 10
            CardText {
                text: dialog.title
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
            }
            CardText {
                text: dialog.message
                font: KoviTheme.font12
                color: KoviTheme.textSecondary
            }
            RowLayout {
                spacing: 8
                Layout.topMargin: 6
                Layout.alignment: Qt.AlignRight
                SmallButton {
                    objectName: "dialogCancel"
                    text: "Cancelar"
                    onClicked: dialog.reject()
                }
                SmallButton {
                    objectName: "dialogDestroy"
                    text: dialog.destructiveText
                    background: Rectangle {
                        radius: 6
                        color: KoviTheme.danger
                    }
                    onClicked: dialog.destroyRequested()
                }
            }
        }
    }

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: root.width - 28
        spacing: 12

        CardText {
            objectName: "statusText"
            text: vm.statusText
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }

        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true

            // The user's own client.
            RowLayout {
                objectName: "storedClientRow"
                visible: vm.isUsingCustom
                spacing: 8
                Layout.fillWidth: true
                KoviIcon {
                    name: "checkmark.seal.fill"
                    size: 13
                    color: KoviTheme.success
                }
                Text {
                    objectName: "storedClientID"
                    text: vm.storedClientID
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: KoviTheme.textTertiary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
            }

            // The default client: the two fields.
            CredentialField {
                id: clientIDField
                objectName: "clientIDField"
                visible: !vm.isUsingCustom
                placeholderText: "Client ID"
                text: vm.clientID
                onTextEdited: vm.clientID = text
            }
            CredentialField {
                id: clientSecretField
                objectName: "clientSecretField"
                visible: !vm.isUsingCustom
                placeholderText: "Client Secret"
                echoMode: TextInput.Password
                text: vm.clientSecret
                onTextEdited: vm.clientSecret = text
            }

            CardText {
                objectName: "cardError"
                visible: vm.hasError
                text: vm.errorMessage
                font: KoviTheme.font11
                color: KoviTheme.danger
            }

            SmallButton {
                objectName: "resetButton"
                visible: vm.isUsingCustom
                text: vm.resetButtonText
                onClicked: vm.requestReset()
            }

            RowLayout {
                visible: !vm.isUsingCustom
                spacing: 12
                SmallButton {
                    objectName: "useButton"
                    prominent: true
                    enabled: vm.canSubmit
                    text: "Usar estas credenciais"
                    onClicked: vm.requestChange()
                }
                LinkText {
                    objectName: "helpLink"
                    text: "Como criar"
                    onActivated: vm.openLink(vm.helpURL)
                }
            }
        }

        CardText {
            text: "Trocar as credenciais desconecta todas as contas: um acesso concedido a um client do Google não vale para outro."
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
        }

        LinkText {
            objectName: "verificationLink"
            text: "Entenda a verificação do Google"
            onActivated: vm.openLink(vm.verificationURL)
        }

        // The API key for public Drive links read without an account.
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 2
            implicitHeight: 1
            color: Qt.rgba(1, 1, 1, 0.08)
        }

        ColumnLayout {
            objectName: "apiKeyBlock"
            spacing: 10
            Layout.fillWidth: true

            CardText {
                text: "Chave de API para links públicos do Drive"
                font: KoviTheme.font12Medium
                color: KoviTheme.textPrimary
            }
            CardText {
                objectName: "apiKeyStatus"
                text: vm.apiKeyStatusText
                font: KoviTheme.font11
                color: KoviTheme.textSecondary
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                CredentialField {
                    objectName: "apiKeyField"
                    placeholderText: vm.usesOwnAPIKey ? "Outra chave de API" : "Chave de API"
                    echoMode: TextInput.Password
                    text: vm.apiKey
                    onTextEdited: vm.apiKey = text
                    onAccepted: if (vm.canSaveAPIKey) vm.saveAPIKey()
                }
                SmallButton {
                    objectName: "saveAPIKeyButton"
                    prominent: true
                    enabled: vm.canSaveAPIKey
                    text: "Salvar chave"
                    onClicked: vm.saveAPIKey()
                }
                SmallButton {
                    objectName: "removeAPIKeyButton"
                    visible: vm.usesOwnAPIKey
                    enabled: !vm.isSavingAPIKey
                    text: "Remover chave"
                    onClicked: vm.removeAPIKey()
                }
            }
            CardText {
                objectName: "apiKeyError"
                visible: vm.apiKeyError !== ""
                text: vm.apiKeyError
                font: KoviTheme.font11
                color: KoviTheme.danger
            }
        }
    }

    Confirmation {
        objectName: "confirmChangeDialog"
        title: "Trocar as credenciais?"
        message: "Suas contas do Google serão desconectadas e você precisará entrar novamente. Nenhum arquivo é afetado."
        destructiveText: "Trocar e desconectar"
        shown: vm.confirmingChange
        onDismissed: vm.dismissChange()
        onDestroyRequested: vm.confirmChange()
    }

    Confirmation {
        objectName: "confirmResetDialog"
        title: vm.resetTitle
        message: vm.resetMessage
        destructiveText: vm.resetConfirmText
        shown: vm.confirmingReset
        onDismissed: vm.dismissReset()
        onDestroyRequested: vm.confirmReset()
    }
}
