import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The header of the detail column. In "Meu Drive" and "Compartilhados": the
// back button from the second open folder on, the compact path and the Drive
// search field; in the other sections the title block. At the right the
// "Nova pasta" button (only in "Meu Drive" where uploads are possible) and the
// transfers capsule while a transfer is alive or one failed. Which item shows
// is the window state's decision.
Rectangle {
    id: header

    required property var windowState

    signal newFolderRequested()

    function focusSearch() {
        searchField.focusInput()
    }

    implicitHeight: Math.max(row.implicitHeight, 34) + 20
    color: KoviTheme.background

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        Rectangle {
            objectName: "backButton"
            visible: header.windowState.showsBackButton
            implicitWidth: 34
            implicitHeight: 34
            radius: 17
            color: hoverBack.hovered ? KoviTheme.surfaceRaised : KoviTheme.surface
            border.width: activeFocus ? 1 : 0
            border.color: KoviTheme.accentLight
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "Voltar"
            Accessible.onPressAction: header.windowState.navigateBack()
            Keys.onSpacePressed: header.windowState.navigateBack()
            Keys.onReturnPressed: header.windowState.navigateBack()
            KoviIcon {
                anchors.centerIn: parent
                name: "chevron.left"
                size: 14
                font.weight: Font.DemiBold
                color: KoviTheme.textSecondary
            }
            HoverHandler { id: hoverBack }
            TapHandler { onTapped: header.windowState.navigateBack() }
            ToolTip.visible: hoverBack.hovered && Window.window !== null
            ToolTip.delay: 600
            ToolTip.text: "Voltar"
        }

        BreadcrumbBar {
            objectName: "headerBreadcrumb"
            visible: header.windowState.showsBrowsingHeader
            Layout.fillWidth: true
            Layout.minimumWidth: 120
            Layout.preferredWidth: 400
            compact: true
            folderStack: header.windowState.folderStack
            onCrumbActivated: position => header.windowState.navigateToBreadcrumb(position)
        }

        // 260 wide where there is room; it gives way before the path does.
        DriveSearchField {
            id: searchField
            objectName: "driveSearchField"
            visible: header.windowState.showsBrowsingHeader
            Layout.fillWidth: true
            Layout.minimumWidth: 130
            Layout.maximumWidth: 260
            Layout.preferredWidth: 260
            windowState: header.windowState
        }

        RowLayout {
            objectName: "sectionTitleBlock"
            visible: !header.windowState.showsBrowsingHeader
            Layout.fillWidth: true
            spacing: 10

            Rectangle {
                implicitWidth: 30
                implicitHeight: 30
                radius: 8
                color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.14)
                KoviIcon {
                    anchors.centerIn: parent
                    name: header.windowState.sectionIcon
                    size: 15
                    font.weight: Font.DemiBold
                    color: KoviTheme.accentLight
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "sectionTitle"
                    Layout.fillWidth: true
                    text: header.windowState.section
                    font: KoviTheme.font13Semibold
                    color: KoviTheme.textPrimary
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "sectionSubtitle"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: header.windowState.sectionSubtitle
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                    elide: Text.ElideRight
                }
            }
        }

        NewFolderButton {
            objectName: "newFolderButton"
            visible: header.windowState.showsNewFolderButton
            onActivated: header.newFolderRequested()
        }
        TransfersStatusButton {
            objectName: "transfersStatus"
            visible: header.windowState.showsTransfersStatus
            windowState: header.windowState
        }
    }
}
