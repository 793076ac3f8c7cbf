pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// "Conta": the current account's Drive storage, the connected accounts (make one
// current, remove one, add one through the browser), the Google connection test,
// signing out of every account and the user's own OAuth client. The accounts and
// the quota belong to the account manager and the quota service; removing and
// signing out go through the window's confirmations (`viewState`).
ColumnLayout {
    id: section

    property AuthManager auth
    property var about: null // the quota service, or any object with its properties
    property SettingsViewState viewState
    // Where the settings view scrolls when a sign-in found no OAuth client.
    readonly property Item credentialsCard: credentialsCardFrame

    readonly property var accounts: auth !== null ? auth.accounts : []
    // Untyped, so that its members are read as they come.
    readonly property var currentAccount: auth !== null ? auth.currentAccount : ({})
    readonly property string currentId: currentAccount.id !== undefined ? currentAccount.id : ""
    readonly property bool isLoggingIn: auth !== null && auth.isLoggingIn
    readonly property string loginError: auth !== null ? auth.loginError : ""
    readonly property bool hasStorage: about !== null && about.hasStorage
    readonly property string connectionMessage: viewState !== null ? viewState.googleConnectionMessage : ""
    readonly property bool connectionWarns: viewState !== null && viewState.googleConnectionWarns
    readonly property bool isTesting: viewState !== null && viewState.isTestingGoogleAccess

    spacing: 24

    // The quota is asked again each time the section comes on screen, and the
    // request stops when it leaves.
    SettingsQuotaTask { shown: section.visible }

    SettingsSectionHeader { symbol: "person.crop.circle"; title: "Conta" }

    SettingsSectionCard {
        objectName: "storageCard"
        visible: section.hasStorage
        title: "Armazenamento Google Drive"
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 14
            spacing: 12
            ColumnLayout {
                spacing: 4
                Text {
                    objectName: "storageUsed"
                    text: section.hasStorage ? QuotaText.bytes(section.about.used) + " usados" : ""
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: KoviTheme.textPrimary
                }
                Text {
                    objectName: "storageLimit"
                    text: section.hasStorage ? "de " + QuotaText.limit(section.about.limit) + " disponíveis" : ""
                    font: KoviTheme.font12
                    color: KoviTheme.textTertiary
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "storagePercent"
                text: section.hasStorage ? section.about.percentText : ""
                font: KoviTheme.font22Black
                color: section.hasStorage ? section.about.barColor : KoviTheme.accentLight
            }
        }
        Rectangle {
            id: track
            objectName: "storageBar"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 12
            Layout.bottomMargin: 14
            implicitHeight: 8
            radius: 4
            color: KoviTheme.surfaceRaised

            readonly property real fraction: section.hasStorage ? QuotaText.fraction(section.about.used, section.about.limit) : 0
            Rectangle {
                objectName: "storageFill"
                height: parent.height
                radius: 4
                width: track.width * track.fraction
                Behavior on width { NumberAnimation { duration: 700; easing.type: Easing.OutCubic } }
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: section.hasStorage ? section.about.barGradient.start : KoviTheme.accent }
                    GradientStop { position: 1; color: section.hasStorage ? section.about.barGradient.end : KoviTheme.accentLight }
                }
            }
        }
    }

    SettingsSectionCard {
        objectName: "accountsCard"
        title: "Contas Google conectadas"
        Layout.fillWidth: true

        Repeater {
            model: section.accounts
            delegate: ColumnLayout {
                id: accountItem
                required property var modelData
                required property int index
                readonly property bool isCurrent: section.currentId !== "" && section.currentId === modelData.id
                Layout.fillWidth: true
                spacing: 0

                RowLayout {
                    objectName: "account_" + accountItem.modelData.id
                    Layout.fillWidth: true
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    spacing: 12

                    Item {
                        implicitWidth: 38
                        implicitHeight: 38
                        KoviGradientRect { anchors.fill: parent; radius: 19 }
                        Text {
                            anchors.centerIn: parent
                            visible: accountItem.modelData.photoURL === ""
                            text: accountItem.modelData.name.length > 0 ? accountItem.modelData.name.charAt(0).toUpperCase() : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: KoviTheme.textPrimary
                        }
                        Image {
                            id: photo
                            anchors.fill: parent
                            visible: photo.status === Image.Ready
                            source: accountItem.modelData.photoURL
                            asynchronous: true
                            fillMode: Image.PreserveAspectCrop
                            sourceSize.width: 38
                            sourceSize.height: 38
                        }
                        Rectangle {
                            objectName: "activeDot"
                            visible: accountItem.isCurrent
                            x: 19 + 13 - 5
                            y: 19 + 13 - 5
                            width: 10
                            height: 10
                            radius: 5
                            color: KoviTheme.success
                            border.width: 1.5
                            border.color: KoviTheme.surface
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            // A long name gives way (elided) before the badge and
                            // the row's buttons do. The room it may take is its
                            // width rounded up: the layout places items on whole
                            // pixels, and a fraction short elides a name that fits.
                            Text {
                                objectName: "accountName"
                                Layout.fillWidth: true
                                Layout.maximumWidth: Math.ceil(implicitWidth)
                                text: accountItem.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: KoviTheme.font13Semibold
                                color: KoviTheme.textPrimary
                            }
                            Rectangle {
                                objectName: "activeBadge"
                                visible: accountItem.isCurrent
                                implicitWidth: badgeText.implicitWidth + 12
                                implicitHeight: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(KoviTheme.success.r, KoviTheme.success.g, KoviTheme.success.b, 0.15)
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "Ativa"
                                    font: KoviTheme.font9Bold
                                    color: KoviTheme.success
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: accountItem.modelData.email
                            textFormat: Text.PlainText
                            font: KoviTheme.font11
                            color: KoviTheme.textTertiary
                            elide: Text.ElideRight
                        }
                    }
                    Row {
                        spacing: 6
                        Rectangle {
                            objectName: "useAccount"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !accountItem.isCurrent
                            implicitWidth: useText.implicitWidth + 20
                            implicitHeight: useText.implicitHeight + 10
                            radius: 6
                            color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.12)
                            Accessible.role: Accessible.Button
                            Accessible.name: "Usar"
                            Text {
                                id: useText
                                anchors.centerIn: parent
                                text: "Usar"
                                font: KoviTheme.font11Medium
                                color: KoviTheme.accentLight
                            }
                            TapHandler { onTapped: section.auth.switchToAccount(accountItem.modelData.id) }
                        }
                        KoviIcon {
                            objectName: "removeAccount"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 22
                            height: 22
                            name: "minus.circle"
                            size: 14
                            color: KoviTheme.textTertiary
                            Accessible.ignored: false
                            Accessible.role: Accessible.Button
                            Accessible.name: "Remover conta"
                            HoverHandler { id: removeHover }
                            ToolTip.visible: removeHover.hovered && Window.window !== null
                            ToolTip.text: "Remover conta"
                            ToolTip.delay: 500
                            TapHandler { onTapped: section.viewState.askToRemove(accountItem.modelData) }
                        }
                    }
                }
                SettingsSeparator { visible: accountItem.index < section.accounts.length - 1 }
            }
        }
        SettingsSeparator { visible: section.accounts.length > 0 }

        Item {
            objectName: "addAccount"
            Layout.fillWidth: true
            implicitHeight: addRow.implicitHeight + 24
            enabled: !section.isLoggingIn
            Accessible.role: Accessible.Button
            Accessible.name: addText.text
            RowLayout {
                id: addRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 12
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 6
                    color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.12)
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "plus"
                        size: 13
                        font.weight: Font.DemiBold
                        color: KoviTheme.accentLight
                    }
                }
                Text {
                    id: addText
                    objectName: "addAccountText"
                    Layout.fillWidth: true
                    text: section.isLoggingIn ? "Aguardando Google…" : "Adicionar conta Google"
                    font: KoviTheme.font13Medium
                    color: KoviTheme.accentLight
                    opacity: section.isLoggingIn ? 0.6 : 1
                }
            }
            TapHandler { onTapped: if (section.auth !== null) section.auth.startSignIn() }
        }
        Text {
            objectName: "loginError"
            visible: section.loginError !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 12
            text: section.loginError
            font: KoviTheme.font11
            color: KoviTheme.danger
            wrapMode: Text.WordWrap
        }
        Text {
            objectName: "cancelSignIn"
            visible: section.loginError === "" && section.isLoggingIn
            Layout.leftMargin: 14
            Layout.bottomMargin: 12
            text: "Cancelar"
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
            Accessible.role: Accessible.Button
            Accessible.name: text
            TapHandler { onTapped: section.auth.cancelPendingSignIn() }
        }
    }

    Rectangle {
        objectName: "connectionCard"
        Layout.fillWidth: true
        implicitHeight: connectionRow.implicitHeight + 28
        radius: 8
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border


        RowLayout {
            id: connectionRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 14
            spacing: 12
            KoviIcon {
                objectName: "connectionIcon"
                name: section.connectionMessage !== "" ? "bolt.horizontal.circle.fill" : "checkmark.shield.fill"
                size: 16
                color: section.connectionWarns ? KoviTheme.warning : KoviTheme.success
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    text: "Conexão com o Google"
                    font: KoviTheme.font13Semibold
                    color: KoviTheme.textPrimary
                }
                Text {
                    objectName: "connectionText"
                    Layout.fillWidth: true
                    text: section.connectionMessage !== ""
                          ? section.connectionMessage
                          : "O Kovi renova sua sessão automaticamente. Reconecte somente se o Google revogar o acesso."
                    font: KoviTheme.font11
                    color: KoviTheme.textSecondary
                    wrapMode: Text.WordWrap
                }
            }
            Text {
                objectName: "testAccess"
                text: section.isTesting ? "Testando…" : "Testar acesso"
                font: KoviTheme.font11Medium
                color: KoviTheme.accentLight
                opacity: section.isTesting ? 0.6 : 1
                Accessible.role: Accessible.Button
                Accessible.name: text
                TapHandler {
                    enabled: !section.isTesting
                    onTapped: section.viewState.testGoogleAccess(section.auth)
                }
            }
        }
    }

    SettingsSectionCard {
        Layout.fillWidth: true

        Item {
            objectName: "signOutAll"
            Layout.fillWidth: true
            implicitHeight: signOutRow.implicitHeight + 24
            Accessible.role: Accessible.Button
            Accessible.name: "Sair de todas as contas"
            Row {
                id: signOutRow
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                spacing: 8
                KoviIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "rectangle.portrait.and.arrow.right"
                    size: 13
                    color: KoviTheme.danger
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sair de todas as contas"
                    font: KoviTheme.font13Medium
                    color: KoviTheme.danger
                }
            }
            TapHandler { onTapped: section.viewState.askToSignOut() }
        }
    }

    SettingsSectionCard {
        id: credentialsCardFrame
        objectName: "credentialsSection"
        visible: section.auth !== null
        title: "Credenciais do Google (avançado)"
        Layout.fillWidth: true

        GoogleCredentialsSettingsCard {
            objectName: "googleCredentialsCard"
            Layout.fillWidth: true
            auth: section.auth
        }
    }
}
