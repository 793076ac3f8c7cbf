import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// qmllint disable unqualified
// Not "ComponentBehavior: Bound": the sections' components are made by the
// pane's loader, and reach this file's ids through the context.

// The settings screen: the sidebar of sections, the selected section in a
// scrolling pane, and the two account confirmations. The settings window and the
// main window's settings section each show one; both bind the same stored
// preferences (SettingsContext), so a change in one shows at once in the other.
// What only this view holds (the selected section, the Claude focus, the
// confirmations, the connection test) lives in its SettingsViewState.
Rectangle {
    id: view

    // A pending request, from elsewhere in the application, to bring the Claude
    // card into view; the view asks its host to clear it when it acts on it.
    property bool claudeRequested: false
    signal claudeRequestConsumed()
    property var claudePreviewStatuses: undefined
    // The same for the Google credentials card of "Conta".
    property bool credentialsRequested: false
    signal credentialsRequestConsumed()

    readonly property SettingsViewState viewState: ownState
    readonly property SettingsPreferences preferences: SettingsContext.preferences
    readonly property AuthManager auth: SettingsContext.auth
    // Untyped, so that its members are read as they come.
    readonly property var pendingRemoval: ownState.accountPendingRemoval

    color: KoviTheme.background

    SettingsViewState { id: ownState }

    function openClaudeCardIfRequested() {
        if (!ownState.openClaudeCardIfRequested(claudeRequested))
            return
        claudeRequestConsumed()
        claudeScrollDelay.restart()
    }
    function openCredentialsIfRequested() {
        if (!ownState.openGoogleCredentialsIfRequested(credentialsRequested))
            return
        credentialsRequestConsumed()
        credentialsScrollDelay.restart()
    }
    Component.onCompleted: {
        openClaudeCardIfRequested()
        openCredentialsIfRequested()
    }
    // A turn of the event loop later: the host clears the request in answer,
    // which must not happen while the request's own change is being delivered.
    onClaudeRequestedChanged: claudeRequestCheck.restart()
    onCredentialsRequestedChanged: credentialsRequestCheck.restart()
    Timer {
        id: claudeRequestCheck
        interval: 0
        onTriggered: view.openClaudeCardIfRequested()
    }
    Timer {
        id: credentialsRequestCheck
        interval: 0
        onTriggered: view.openCredentialsIfRequested()
    }

    // Scrolls the pane so that the section's `card` (a property name) is at the top.
    function scrollToCard(card) {
        const section = sectionLoader.item
        if (section === null || section[card] === undefined || section[card] === null)
            return
        const top = section[card].mapToItem(pane.contentItem, 0, 0).y
        claudeScroll.to = Math.max(0, Math.min(top, pane.contentHeight - pane.height))
        claudeScroll.restart()
    }

    // The card is scrolled to the top a moment later, once the section is laid out.
    Timer {
        id: claudeScrollDelay
        interval: 150
        onTriggered: view.scrollToCard("claudeCard")
    }
    Timer {
        id: credentialsScrollDelay
        interval: 150
        onTriggered: view.scrollToCard("credentialsCard")
    }
    NumberAnimation {
        id: claudeScroll
        target: pane
        property: "contentY"
        duration: 250
        easing.type: Easing.OutCubic
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "settingsSidebar"
            Layout.preferredWidth: 180
            Layout.fillHeight: true
            color: KoviTheme.surface

            ColumnLayout {
                anchors.fill: parent
                spacing: 4

                Text {
                    Layout.topMargin: 20
                    Layout.bottomMargin: 4
                    Layout.leftMargin: 14
                    Layout.rightMargin: 14
                    text: "CONFIGURAÇÕES"
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    font.letterSpacing: 1.2
                    color: KoviTheme.textTertiary
                }
                Repeater {
                    model: ownState.sections
                    delegate: Rectangle {
                        id: sidebarRow
                        required property var modelData
                        readonly property bool selected: ownState.selectedSection === modelData.title
                        objectName: "settingsSection_" + modelData.title
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 8
                        implicitHeight: rowContent.implicitHeight + 16
                        radius: 7
                        color: selected ? KoviTheme.surfaceRaised : "transparent"
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData.title
                        Accessible.selected: selected
                        Accessible.onPressAction: ownState.selectSection(sidebarRow.modelData.title)
                        RowLayout {
                            id: rowContent
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10
                            KoviIcon {
                                Layout.preferredWidth: 18
                                name: sidebarRow.modelData.symbol
                                size: 13
                                color: sidebarRow.selected ? KoviTheme.accentLight : KoviTheme.textSecondary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: sidebarRow.modelData.title
                                font.pixelSize: 13
                                font.weight: sidebarRow.selected ? Font.Medium : Font.Normal
                                color: sidebarRow.selected ? KoviTheme.textPrimary : KoviTheme.textSecondary
                            }
                        }
                        TapHandler { onTapped: ownState.selectSection(sidebarRow.modelData.title) }
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: KoviTheme.border
        }

        Flickable {
            id: pane
            objectName: "settingsPane"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: sectionLoader.implicitHeight + 56
            boundsBehavior: Flickable.StopAtBounds

            Loader {
                id: sectionLoader
                objectName: "settingsSectionContent"
                x: 28
                y: 28
                width: pane.width - 56
                sourceComponent: {
                    switch (ownState.selectedSection) {
                    case "Downloads": return downloadsSection
                    case "Conta": return accountSection
                    case "Sobre": return aboutSection
                    default: return generalSection
                    }
                }
                // Each section starts at the top of the pane.
                onLoaded: pane.contentY = 0
            }
        }
    }

    Component {
        id: generalSection
        GeneralSettingsSection {
            objectName: "generalSection"
            preferences: view.preferences
            focusClaude: ownState.focusClaude
            claudePreviewStatuses: view.claudePreviewStatuses
        }
    }
    Component {
        id: downloadsSection
        DownloadSettingsSection {
            objectName: "downloadsSection"
            preferences: view.preferences
            uploadsAllowed: view.auth === null || !view.auth.needsDriveAuthorizationUpgrade
        }
    }
    Component {
        id: accountSection
        AccountSettingsSection {
            objectName: "accountSection"
            auth: view.auth
            about: SettingsContext.about
            viewState: ownState
        }
    }
    Component {
        id: aboutSection
        AboutSettingsSection {
            objectName: "aboutSection"
            tools: SettingsContext.tools
        }
    }

    SettingsConfirmation {
        id: signOutDialog
        objectName: "signOutDialog"
        title: "Sair da conta?"
        message: "Isso removerá todas as contas conectadas do app."
        destructiveText: "Sair"
        cancelText: "Cancelar"
        destructiveFirst: true
        onConfirmed: if (view.auth !== null) view.auth.signOutAll()
        onDismissed: ownState.dismissSignOut()
    }
    SettingsConfirmation {
        id: removalDialog
        objectName: "removalDialog"
        title: "Remover conta?"
        message: ownState.removalMessage
        destructiveText: "Remover"
        cancelText: "Manter conta"
        destructiveFirst: false
        onConfirmed: if (view.auth !== null) view.auth.removeAccountWithId(view.pendingRemoval.id)
        onDismissed: ownState.dismissRemoval()
    }
    Connections {
        target: ownState
        function onConfirmationsChanged() {
            if (ownState.showSignOutAlert)
                signOutDialog.open()
            else
                signOutDialog.close()
            if (view.pendingRemoval.id !== undefined)
                removalDialog.open()
            else
                removalDialog.close()
        }
    }
}
