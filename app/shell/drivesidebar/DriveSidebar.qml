pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// The 200-point column beside the Drive sections: the account, the three Drive
// sections, the shared drives, the starred items and the storage quota. It
// binds to the window state and to the Drive services' published values;
// clicks set the section first, then the caller starts the Drive task.
Rectangle {
    id: sidebar

    required property var windowState
    // The account shown (its id; empty while nobody is signed in).
    property string accountId: ""
    property string accountName: ""
    property string accountEmail: ""
    property string photoUrl: ""
    property var sharedDrives: []
    property string activeDriveId: ""
    property var favorites: null
    property bool isLoadingFavorites: false
    property string favoritesError: ""
    property var about: null // the quota service, or any object with its properties

    signal sectionOpened(string title)
    signal sharedDriveOpened(var drive)
    signal favoriteOpened(string id)
    signal favoritesRefreshRequested()
    signal storageRefreshRequested()
    // On screen, and again whenever the account shown changes.
    signal appeared(string accountId)

    Component.onCompleted: appeared(accountId)
    onAccountIdChanged: appeared(accountId)

    implicitWidth: 200
    color: KoviTheme.surface

    readonly property bool hasStorage: about !== null && about.hasStorage === true
    readonly property double quotaFraction: hasStorage ? QuotaText.fraction(about.used, about.limit) : 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Account header: opens the settings.
        Item {
            objectName: "accountHeader"
            Layout.fillWidth: true
            implicitHeight: account.implicitHeight + 24
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Conta: " + (sidebar.accountName !== "" ? sidebar.accountName : "Usuário")
            Accessible.onPressAction: sidebar.windowState.selectSection("Configurações")
            Keys.onSpacePressed: sidebar.windowState.selectSection("Configurações")
            TapHandler { onTapped: sidebar.windowState.selectSection("Configurações") }

            RowLayout {
                id: account
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 10

                Item {
                    implicitWidth: 36
                    implicitHeight: 36
                    KoviGradientRect { anchors.fill: parent; radius: 18 }
                    Text {
                        anchors.centerIn: parent
                        visible: sidebar.photoUrl === "" || photo.status !== Image.Ready
                        text: sidebar.accountName !== "" ? sidebar.accountName.charAt(0).toUpperCase() : "U"
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.bold: true
                        color: "white"
                    }
                    Image {
                        id: photo
                        anchors.fill: parent
                        visible: status === Image.Ready
                        source: sidebar.photoUrl
                        asynchronous: true
                        fillMode: Image.PreserveAspectCrop
                        layer.enabled: status === Image.Ready
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: sidebar.accountName !== "" ? sidebar.accountName : "Usuário"
                        textFormat: Text.PlainText
                        font: KoviTheme.font13Semibold
                        color: KoviTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        Layout.fillWidth: true
                        text: sidebar.accountEmail
                        textFormat: Text.PlainText
                        font: KoviTheme.font10
                        color: KoviTheme.textTertiary
                        elide: Text.ElideRight
                    }
                }
                KoviIcon {
                    name: "gearshape"
                    size: 11
                    color: sidebar.windowState.section === "Configurações" ? KoviTheme.accentLight : KoviTheme.textTertiary
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: lists.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: lists
                width: parent.width
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.topMargin: 10
                    spacing: 2
                    Repeater {
                        model: [
                            { title: "Meu Drive", icon: "folder.fill" },
                            { title: "Compartilhados", icon: "person.2.fill" },
                            { title: "Favoritos", icon: "star.fill" }
                        ]
                        DriveSidebarRow {
                            required property var modelData
                            objectName: "sidebarRow" + modelData.title
                            Layout.fillWidth: true
                            title: modelData.title
                            icon: modelData.icon
                            iconSize: modelData.title === "Compartilhados" ? 11 : 13
                            selected: sidebar.windowState.section === modelData.title
                            onActivated: {
                                sidebar.windowState.selectSection(modelData.title)
                                sidebar.sectionOpened(modelData.title)
                            }
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true; Layout.margins: 8; Layout.topMargin: 10; Layout.bottomMargin: 10
                    implicitHeight: 1; color: KoviTheme.border
                }

                ColumnLayout {
                    visible: sidebar.sharedDrives.length > 0
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "sharedDrivesHeader"
                        Layout.leftMargin: 14
                        Layout.bottomMargin: 4
                        text: "DRIVES COMPARTILHADOS"
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.0
                        color: KoviTheme.textTertiary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 8
                        Layout.rightMargin: 8
                        spacing: 2
                        Repeater {
                            model: sidebar.sharedDrives
                            DriveSidebarRow {
                                required property var modelData
                                Layout.fillWidth: true
                                title: modelData.name
                                icon: "externaldrive.fill"
                                iconSize: 12
                                verticalPadding: 7
                                tint: modelData.colorRgb !== undefined && modelData.colorRgb !== "" ? KoviTheme.hex(modelData.colorRgb) : KoviTheme.accentLight
                                // Only while the drive's own root is open, not one of its folders.
                                selected: sidebar.windowState.section === "Meu Drive" && sidebar.activeDriveId !== ""
                                          && sidebar.windowState.currentFolderId === modelData.id
                                onActivated: {
                                    sidebar.windowState.selectSection("Meu Drive")
                                    sidebar.sharedDriveOpened(modelData)
                                }
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true; Layout.margins: 8; Layout.topMargin: 10; Layout.bottomMargin: 10
                        implicitHeight: 1; color: KoviTheme.border
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        Layout.bottomMargin: 4
                        // Spaced wider than the shared drives' header.
                        Text {
                            objectName: "favoritesHeader"
                            text: "FAVORITOS"
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            font.letterSpacing: 1.2
                            color: KoviTheme.textTertiary
                        }
                        Item { Layout.fillWidth: true }
                        KoviSpinner {
                            visible: sidebar.isLoadingFavorites
                            running: visible
                            size: 10
                            color: KoviTheme.textTertiary
                        }
                        KoviIcon {
                            objectName: "refreshFavorites"
                            visible: !sidebar.isLoadingFavorites
                            name: "arrow.clockwise"
                            size: 10
                            color: KoviTheme.textTertiary
                            activeFocusOnTab: true
                            Accessible.ignored: false
                            Accessible.role: Accessible.Button
                            Accessible.name: "Atualizar favoritos"
                            Keys.onSpacePressed: sidebar.favoritesRefreshRequested()
                            TapHandler { onTapped: sidebar.favoritesRefreshRequested() }
                            HoverHandler { id: refreshHover }
                            ToolTip.visible: refreshHover.hovered && Window.window !== null
                            ToolTip.delay: 600
                            ToolTip.text: "Atualizar favoritos"
                        }
                    }
                    Text {
                        readonly property string message: sidebar.favoritesError !== "" ? sidebar.favoritesError
                            : ((sidebar.favorites === null || sidebar.favorites.count === 0) && !sidebar.isLoadingFavorites
                               ? "Marque arquivos ou pastas com estrela para vê-los aqui." : "")
                        visible: message !== ""
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                        text: message
                        wrapMode: Text.WordWrap
                        font: KoviTheme.font10
                        color: KoviTheme.textTertiary
                    }
                    Repeater {
                        model: sidebar.favorites
                        RowLayout {
                            id: favorite
                            objectName: "favoriteRow-" + favorite.model.id
                            required property var model
                            required property string name
                            required property bool isFolder
                            required property string iconName
                            Layout.fillWidth: true
                            Layout.leftMargin: 18
                            Layout.rightMargin: 18
                            Layout.topMargin: 3
                            Layout.bottomMargin: 3
                            spacing: 8
                            KoviIcon {
                                Layout.preferredWidth: 16
                                name: favorite.iconName
                                size: 12
                                color: favorite.isFolder ? KoviTheme.folder : KoviTheme.textSecondary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: favorite.name
                                textFormat: Text.PlainText
                                font: KoviTheme.font12
                                color: KoviTheme.textSecondary
                                elide: Text.ElideRight
                            }
                            KoviIcon {
                                visible: favorite.isFolder
                                name: "chevron.right"
                                size: 9
                                color: KoviTheme.textTertiary
                            }
                            // A starred folder opens in "Meu Drive"; a starred file
                            // is only previewed and the section stays.
                            function open() {
                                if (favorite.isFolder)
                                    sidebar.windowState.selectSection("Meu Drive")
                                sidebar.favoriteOpened(favorite.model.id)
                            }
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: favorite.name
                            Accessible.onPressAction: favorite.open()
                            Keys.onSpacePressed: favorite.open()
                            TapHandler { onTapped: favorite.open() }
                            // The whole name, which the row may cut.
                            HoverHandler { id: favoriteHover }
                            ToolTip.visible: favoriteHover.hovered && Window.window !== null
                            ToolTip.delay: 600
                            ToolTip.text: favorite.name
                        }
                    }
                }
                Item { implicitHeight: 12 }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }
        ColumnLayout {
            objectName: "storageSection"
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Text { text: "Armazenamento"; font.pixelSize: 11; font.weight: Font.DemiBold; color: KoviTheme.textSecondary }
                Item { Layout.fillWidth: true }
                Text {
                    objectName: "storagePercent"
                    visible: sidebar.hasStorage
                    text: sidebar.hasStorage ? sidebar.about.percentText : ""
                    font.pixelSize: 11
                    font.bold: true
                    color: sidebar.hasStorage ? sidebar.about.barColor : KoviTheme.textSecondary
                }
                KoviSpinner {
                    visible: !sidebar.hasStorage && sidebar.about !== null && sidebar.about.isLoading === true
                    running: visible
                    size: 12
                    color: KoviTheme.textTertiary
                }
            }
            Rectangle {
                id: track
                Layout.fillWidth: true
                implicitHeight: 5
                radius: 3
                color: KoviTheme.surfaceRaised
                Rectangle {
                    objectName: "storageFill"
                    height: 5
                    radius: 3
                    width: track.width * sidebar.quotaFraction
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: sidebar.hasStorage ? sidebar.about.barGradient.start : KoviTheme.accent }
                        GradientStop { position: 1; color: sidebar.hasStorage ? sidebar.about.barGradient.end : KoviTheme.accentLight }
                    }
                    Behavior on width { NumberAnimation { duration: 600; easing.type: Easing.OutCubic } }
                }
            }
            RowLayout {
                visible: sidebar.hasStorage
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "storageUsed"
                    text: sidebar.hasStorage ? QuotaText.bytes(sidebar.about.used) : ""
                    font.pixelSize: 10; font.weight: Font.Medium; color: KoviTheme.textSecondary
                }
                Text { text: " de "; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                Text {
                    objectName: "storageLimit"
                    text: sidebar.hasStorage ? QuotaText.limit(sidebar.about.limit) : ""
                    font.pixelSize: 10; font.weight: Font.Medium; color: KoviTheme.textSecondary
                }
                Item { Layout.fillWidth: true }
                KoviIcon {
                    name: "arrow.clockwise"; size: 9; color: KoviTheme.textTertiary
                    TapHandler { onTapped: sidebar.storageRefreshRequested() }
                }
            }
            Text {
                visible: !sidebar.hasStorage && (sidebar.about === null || sidebar.about.isLoading !== true)
                text: "Carregar dados"
                font: KoviTheme.font10
                color: KoviTheme.accentLight
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: text
                Keys.onSpacePressed: sidebar.storageRefreshRequested()
                TapHandler { onTapped: sidebar.storageRefreshRequested() }
            }
        }
    }
}
