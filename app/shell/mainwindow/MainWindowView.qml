import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// qmllint disable unqualified
// Not "ComponentBehavior: Bound":
// some of its components are built by the views they are handed to, so they
// cannot be bound to this file and reach its ids through the context.

// The content of the main window: the offline banner across the top while the
// machine is offline, then the icon rail, the Drive sidebar column while
// a Drive section is shown to a signed-in user, and the detail column, which
// shows the screen the window state names. Screens that other parts of the
// application provide are given as components by the host, else a plain
// placeholder shows. Over everything: the toast (at the foot of the detail
// column), the drop overlay, the new-folder dialog (the last two while the
// Drive browser exists), the link sheet, the release notes, the two conflict
// sheets and the upload pickers.
Rectangle {
    id: view

    required property var windowState
    // The single-conflict sheet's model (ConflictSheetModel) and the bulk
    // sheet's model (BulkConflictSheetModel), when conflicts are wired.
    property var conflictSheet: null
    property var bulkConflictSheet: null
    // The release notes' window side (MainWindowReleaseNotes), when wired.
    property var releaseNotes: null
    // Screens of other parts, when the host has them.
    property Component driveSidebar: null
    property Component loginScreen: null
    property Component driveBrowser: null
    // The transfers section (a TransfersPanel over the application's TransfersPanelModel);
    // until the application gives one, the placeholder below shows.
    property Component transfersScreen: null
    // The connectivity monitor (NetworkMonitor) behind the offline banner; none: no banner.
    property var network: null
    // The home screen's model (HomeScreenModel); none: the home shows a placeholder.
    property var home: null
    // The Drive browser, while the application has one: the window's drops, drop
    // overlay and new-folder dialog follow its rules.
    readonly property var browser: BrowserContext.browser

    color: KoviTheme.background

    // The menu commands of the window, with Ctrl in place of the Command key.
    Shortcut {
        sequence: "Ctrl+Shift+N"
        enabled: view.windowState.showsNewFolderButton
        onActivated: view.openNewFolderDialog()
    }
    Shortcut {
        sequence: "Ctrl+L"
        onActivated: view.windowState.openLinkSheet("")
    }
    Shortcut {
        sequence: "Ctrl+F"
        enabled: view.windowState.showsBrowsingHeader
        onActivated: if (header.sectionHeader !== null) header.sectionHeader.focusSearch()
    }
    Shortcut {
        sequence: "Ctrl+["
        enabled: view.windowState.showsBackButton
        onActivated: view.windowState.navigateBack()
    }
    Shortcut {
        sequence: "Ctrl+Shift+T"
        onActivated: view.windowState.openTransfers()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Its retry lists the Drive view again; it stays until the network is back.
        OfflineBanner {
            id: offlineBanner
            objectName: "offlineBanner"
            Layout.fillWidth: true
            net: view.network
            onRetryRequested: view.windowState.retryAfterOffline()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            MainRail {
                objectName: "mainRail"
                Layout.fillHeight: true
                windowState: view.windowState
            }

            Loader {
                objectName: "driveSidebarColumn"
                active: view.windowState.showsDriveSidebar
                visible: active
                Layout.fillHeight: true
                Layout.preferredWidth: 200
                sourceComponent: view.driveSidebar !== null ? view.driveSidebar : sidebarPlaceholder
            }
            Rectangle {
                visible: view.windowState.showsDriveSidebar
                Layout.fillHeight: true
                implicitWidth: 1
                color: KoviTheme.border
            }

            Item {
                id: detailColumn
                objectName: "detailColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true

                readonly property string screen: view.windowState.detailScreen
                readonly property bool hasHeader: screen !== "home" && screen !== "transfers" && screen !== "login"

                // The window's one toast, whoever raised it: at the foot of the
                // screen on show, clear of the rail and the sidebar, and above
                // every sheet and dialog.
                BrowserToast {
                    toastState: view.windowState.toast
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    // The header and the quick actions load the first time their
                    // section shows (the signed-out home shows neither), then stay.
                    DeferredView {
                        id: header
                        objectName: "sectionHeader"
                        // Loaded by name, so its type is known only once loaded.
                        readonly property var sectionHeader: item
                        visible: detailColumn.hasHeader
                        needed: detailColumn.hasHeader
                        stays: true
                        Layout.fillWidth: true
                        viewName: "SectionHeader"
                        properties: ({windowState: Qt.binding(() => view.windowState)})
                        Connections {
                            target: header.item
                            function onNewFolderRequested() { view.openNewFolderDialog() }
                        }
                    }
                    Rectangle {
                        visible: header.visible
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: KoviTheme.border
                    }

                    DeferredView {
                        id: quickActions
                        objectName: "driveQuickActions"
                        visible: view.windowState.detailScreen === "drive"
                        needed: quickActions.visible
                        stays: true
                        Layout.fillWidth: true
                        viewName: "DriveQuickActions"
                        properties: ({windowState: Qt.binding(() => view.windowState)})
                    }
                    Rectangle {
                        visible: view.windowState.detailScreen === "drive"
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: KoviTheme.border
                    }

                    Loader {
                        objectName: "detailArea"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        sourceComponent: {
                            const screen = view.windowState.detailScreen
                            if (screen === "home" && view.home !== null)
                                return homePane
                            if (screen === "login" && view.loginScreen !== null)
                                return view.loginScreen
                            if (screen === "drive" && view.driveBrowser !== null)
                                return view.driveBrowser
                            if (screen === "drive" && BrowserContext.browser !== null)
                                return drivePane
                            if (screen === "transfers" && view.transfersScreen !== null)
                                return view.transfersScreen
                            if (screen === "transfers" && TransfersContext.panel !== null)
                                return transfersPane
                            if (screen === "transfers")
                                return transfersPlaceholder
                            if (screen === "history" && TransfersContext.history !== null)
                                return historyPane
                            if (screen === "settings")
                                return settingsPane
                            if ((screen === "youtube" || screen === "instagram" || screen === "social")
                                    && SocialScreenContext.available)
                                return socialPane
                            return screenPlaceholder
                        }
                    }
                }
            }
        }
    }

    // Files dragged from the file manager and dropped anywhere but on a folder
    // of the list go where the Drive browser's rules send them (the folder on
    // screen); the browser also decides when its overlay shows. Without a
    // browser nothing can be uploaded and the drop is refused.
    DropArea {
        objectName: "windowDropArea"
        anchors.fill: parent
        // Below the content: the browser's folder rows and its own drop area
        // take the files dragged over them first.
        z: -1
        keys: ["text/uri-list"]
        onEntered: if (view.browser !== null) view.browser.hoverPane(true)
        onExited: if (view.browser !== null) view.browser.hoverPane(false)
        onDropped: drop => {
            if (view.browser === null) {
                drop.accepted = false
                return
            }
            view.browser.hoverPane(false)
            if (view.browser.dropOnFolderOnScreen(drop.urls))
                drop.acceptProposedAction()
            else
                drop.accepted = false
        }
    }

    // The overlay loads the first time files are dragged over the window, then
    // stays. It loads hidden and is then bound to the drag, so that it fades in
    // the first time too.
    DeferredView {
        id: dropOverlay
        objectName: "dropOverlayLayer"
        anchors.fill: parent
        // Loaded by name, so its type is known only once loaded.
        readonly property var overlay: item
        available: view.browser !== null
        needed: view.browser !== null && view.browser.drops.isDroppingFiles
        stays: true
        viewName: "DropUploadOverlay"
        properties: ({
            objectName: "dropOverlay",
            destinationName: Qt.binding(() => view.browser !== null ? view.browser.uploadTargetName : "Meu Drive")
        })
        onLoaded: dropOverlay.overlay.shown = Qt.binding(() => view.browser !== null && view.browser.drops.isDroppingFiles)
    }

    // Opened only while there is a browser to create the folder. The dialog
    // loads at the first request and stays.
    function openNewFolderDialog() {
        if (view.browser === null)
            return
        newFolderDialog.needed = true
        newFolderDialog.dialog.open()
    }
    DeferredView {
        id: newFolderDialog
        // Loaded by name, so its type is known only once loaded.
        readonly property var dialog: item
        needed: false
        viewName: "NewFolderDialog"
        properties: ({objectName: "newFolderDialog", browser: Qt.binding(() => view.browser)})
    }

    // The one-time invitation to the browser extension, over everything.
    DeferredView {
        id: chromeInvite
        objectName: "chromeInviteLayer"
        anchors.fill: parent
        z: 100
        needed: view.windowState.chromeExtensionInviteShown
        viewName: "ChromeExtensionInviteView"
        properties: ({objectName: "chromeInvite"})
        onLoaded: {
            const invite = item
            invite.forceActiveFocus()
        }
        Connections {
            target: chromeInvite.item
            function onInstallRequested() { view.windowState.installChromeExtension() }
            function onFinished() { view.windowState.finishChromeExtensionInvite() }
        }
    }

    // The sheet needs its view-model; a window without share links has none. It
    // loads when it first shows and then stays, opening and closing itself.
    DeferredView {
        id: linkSheet
        available: view.windowState.linkSheet !== null
        needed: view.windowState.isLinkSheetShown
        stays: true
        viewName: "LinkSheet"
        properties: ({objectName: "linkSheet", windowState: Qt.binding(() => view.windowState)})
    }

    // The pickers of the upload chips: several files, or a folder. What was
    // picked goes to the window state, which uploads it into the folder on screen.
    // The pickers (and the dialogs module) load at the first request and stay.
    Connections {
        target: view.windowState
        function onUploadPickerRequested(folders) {
            uploadPickers.needed = true
            uploadPickers.pickers.open(folders)
        }
        function onOfflineRetryFinished() {
            offlineBanner.retryFinished()
        }
    }
    DeferredView {
        id: uploadPickers
        // Loaded by name, so the pickers' type is known only once loaded.
        readonly property var pickers: item
        needed: false
        viewName: "UploadPickers"
        properties: ({windowState: Qt.binding(() => view.windowState)})
    }

    // The release notes: on screen while the centre presents notes; however the
    // sheet goes, the window side is told so that the version counts as seen.
    Popup {
        id: whatsNewPopup
        objectName: "whatsNewPopup"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        // The sheet draws its own rounded frame.
        background: Item {}
        closePolicy: Popup.NoAutoClose
        visible: view.releaseNotes !== null && view.releaseNotes.center.isPresented
        onClosed: if (view.releaseNotes !== null && view.releaseNotes.center.isPresented) view.releaseNotes.close()
        contentItem: DeferredView {
            focus: true
            needed: whatsNewPopup.visible
            viewName: "WhatsNewSheet"
            properties: ({
                news: Qt.binding(() => view.releaseNotes.center),
                maxHeight: Qt.binding(() => view.height - 40),
                alreadyConnected: Qt.binding(() => view.releaseNotes.claudeAlreadyConnected)
            })
            // No id here: an id inside a popup's content makes the content load at once.
            onLoaded: {
                const sheet = item
                sheet.closeRequested.connect(() => view.releaseNotes.close())
                sheet.connectRequested.connect(() => view.releaseNotes.connectClaude())
            }
        }
    }

    // One sheet per conflict: it shows while the coordinator publishes one, and
    // however it goes, its model is told so that the waiting transfer is answered.
    Popup {
        id: conflictPopup
        objectName: "conflictPopup"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: view.conflictSheet !== null && view.conflictSheet.isShown
        onClosed: if (view.conflictSheet !== null) view.conflictSheet.sheetClosed()
        contentItem: DeferredView {
            focus: true
            needed: conflictPopup.visible
            viewName: "ConflictResolutionSheet"
            properties: ({sheet: Qt.binding(() => view.conflictSheet)})
        }
    }

    Popup {
        id: bulkPopup
        objectName: "bulkConflictPopup"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: view.bulkConflictSheet !== null && view.bulkConflictSheet.isShown
        onClosed: if (view.bulkConflictSheet !== null) view.bulkConflictSheet.sheetClosed()
        contentItem: DeferredView {
            focus: true
            needed: bulkPopup.visible
            viewName: "BulkConflictSheet"
            properties: ({bulk: Qt.binding(() => view.bulkConflictSheet)})
        }
    }

    // The sections other than the home load at their first visit (DeferredView).
    Component {
        id: transfersPane
        DeferredView {
            id: transfers
            viewName: "TransfersPanel"
            properties: ({panel: Qt.binding(() => TransfersContext.panel), hasBack: true})
            Connections {
                target: transfers.item
                function onBack() { view.windowState.closeTransfers() }
            }
        }
    }

    // A new screen for every visit of a social section and every prefilled
    // link, so each starts with fresh state.
    Component {
        id: socialPane
        Item {
            id: socialHost
            readonly property string screen: view.windowState.detailScreen
            readonly property string identity: screen + "/" + view.windowState.socialScreenId
            onIdentityChanged: {
                socialLoader.needed = false
                socialLoader.needed = true
            }
            DeferredView {
                id: socialLoader
                anchors.fill: parent
                viewName: "SocialView"
                properties: ({
                    platform: Qt.binding(() => socialHost.screen === "youtube" ? "YouTube"
                                             : socialHost.screen === "instagram" ? "Instagram"
                                             : view.windowState.socialPlatform),
                    link: Qt.binding(() => socialHost.screen === "social" ? view.windowState.socialLink : "")
                })
            }
        }
    }

    // Built anew at every visit of the home, which starts the visit afresh.
    Component {
        id: homePane
        HomeView {
            objectName: "homeView"
            home: view.home
        }
    }

    Component {
        id: historyPane
        DeferredView {
            viewName: "HistoryView"
            properties: ({history: Qt.binding(() => TransfersContext.history)})
        }
    }

    // The same settings view as the settings window's; the release notes'
    // "connect to Claude" brings its Claude card into view.
    Component {
        id: settingsPane
        DeferredView {
            id: settings
            viewName: "SettingsView"
            properties: ({
                objectName: "mainSettingsView",
                claudeRequested: Qt.binding(() => view.releaseNotes !== null
                                                  && view.releaseNotes.center.openClaudeSettings),
                credentialsRequested: Qt.binding(() => view.windowState.googleCredentialsRequested)
            })
            Connections {
                target: settings.item
                function onClaudeRequestConsumed() { view.releaseNotes.center.openClaudeSettings = false }
                function onCredentialsRequestConsumed() { view.windowState.googleCredentialsShown() }
            }
        }
    }

    Component {
        id: drivePane
        DeferredView {
            viewName: "BrowserPane"
            properties: ({
                browser: Qt.binding(() => BrowserContext.browser),
                windowState: Qt.binding(() => view.windowState),
                drawsOverlays: false
            })
        }
    }

    // The preview window of the browser on screen. The window holds it rather
    // than the pane: the pane is made by the detail area's loader, and a window
    // declared inside it could not be made from there. Loaded by name when the
    // first preview opens, and kept, so the PDF module it imports loads only then.
    DeferredView {
        id: previewLoader
        objectName: "previewLoader"
        available: BrowserContext.previewViewer !== null
        needed: BrowserContext.previewViewer !== null && BrowserContext.previewViewer.shown
        stays: true
        viewName: "PreviewWindow"
        properties: ({viewer: Qt.binding(() => BrowserContext.previewViewer)})
    }

    Component {
        id: sidebarPlaceholder
        Rectangle { color: KoviTheme.surface }
    }

    Component {
        id: screenPlaceholder
        Item {
            objectName: "detailPlaceholder"
            Column {
                anchors.centerIn: parent
                spacing: 8
                KoviIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: view.windowState.sectionIcon
                    size: 28
                    color: KoviTheme.textTertiary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: view.windowState.section
                    font: KoviTheme.font13Medium
                    color: KoviTheme.textSecondary
                }
            }
        }
    }

    Component {
        id: transfersPlaceholder
        ColumnLayout {
            objectName: "transfersPanel"
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 20
                spacing: 12
                Rectangle {
                    objectName: "transfersBack"
                    implicitWidth: 34
                    implicitHeight: 34
                    radius: 17
                    color: backHover.hovered ? KoviTheme.surfaceRaised : KoviTheme.surface
                    border.width: activeFocus ? 1 : 0
                    border.color: KoviTheme.accentLight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Voltar para " + view.windowState.transfersReturnSection
                    Accessible.onPressAction: view.windowState.closeTransfers()
                    Keys.onSpacePressed: view.windowState.closeTransfers()
                    Keys.onReturnPressed: view.windowState.closeTransfers()
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "chevron.left"
                        size: 14
                        font.weight: Font.DemiBold
                        color: KoviTheme.textSecondary
                    }
                    HoverHandler { id: backHover }
                    TapHandler { onTapped: view.windowState.closeTransfers() }
                }
                Text {
                    text: "Transferências"
                    font: KoviTheme.font18Semibold
                    color: KoviTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                Text {
                    visible: view.windowState.showsTransfersStatus
                    text: view.windowState.transfersStatusText
                    font: KoviTheme.font12Medium
                    color: view.windowState.hasFailedTransfer ? KoviTheme.danger : KoviTheme.accentLight
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }
            Item { Layout.fillWidth: true; Layout.fillHeight: true }
        }
    }
}
