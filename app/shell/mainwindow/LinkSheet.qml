import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Baixar por link" sheet as the window opens it: from the header, from the
// sign-in screen, or with a link sent from outside, which fills the field. Each
// new request (a new id) starts the sheet afresh. What it shows of the link, the
// choice and the footer's rules are the view-model's (LinkSheetModel); this file
// only lays them out. 640 by 640 points, smaller only when the window is.
Popup {
    id: sheet

    required property var windowState
    readonly property var sheetModel: windowState.linkSheet

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(640, (parent ? parent.width : 640) - 32)
    height: Math.min(640, (parent ? parent.height : 640) - 24)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    // The window state says when the sheet shows; Escape and the close button
    // tell it the sheet went.
    function follow() {
        if (sheet.windowState.isLinkSheetShown)
            sheet.open()
        else
            sheet.close()
    }
    Component.onCompleted: follow()
    onClosed: sheet.windowState.closeLinkSheet()
    onOpened: linkField.forceActiveFocus()

    Connections {
        target: sheet.windowState
        function onLinkSheetChanged() { sheet.follow() }
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    background: Rectangle {
        color: KoviTheme.background
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    // A plain child of the popup's content: the deferred contentItem would not
    // take the ids inside.
    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 60
            color: KoviTheme.surface
            radius: 12
            Rectangle { // square off the lower corners
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 12
                color: KoviTheme.surface
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 18
                anchors.rightMargin: 14
                spacing: 12
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 8
                    color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.2)
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "link.badge.plus"
                        size: 17
                        color: KoviTheme.accentLight
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: "Baixar por link"
                        font: KoviTheme.font13Semibold
                        color: KoviTheme.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Google Drive, Dropbox ou OneDrive — confira antes de baixar"
                        elide: Text.ElideRight
                        font: KoviTheme.font11
                        color: KoviTheme.textSecondary
                    }
                }
                LinkSheetButton {
                    objectName: "linkSheetClose"
                    implicitWidth: 26
                    implicitHeight: 26
                    sidePadding: 0
                    symbol: "xmark"
                    textColor: KoviTheme.textSecondary
                    fillColor: KoviTheme.surfaceRaised
                    Accessible.name: "Fechar"
                    onClicked: sheet.close()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        // Content.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16
            spacing: 10

            // Link field row.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 9
                color: KoviTheme.surface
                border.width: 1
                border.color: linkField.activeFocus ? Qt.rgba(KoviTheme.accentLight.r, KoviTheme.accentLight.g,
                                                               KoviTheme.accentLight.b, 0.5)
                                                    : KoviTheme.border
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 6
                    spacing: 8
                    KoviIcon {
                        name: "link"
                        size: 14
                        color: KoviTheme.textSecondary
                    }
                    TextField {
                        id: linkField
                        objectName: "linkSheetField"
                        Layout.fillWidth: true
                        text: sheet.sheetModel.link
                        placeholderText: "Cole um link do Google Drive, Dropbox ou OneDrive"
                        placeholderTextColor: KoviTheme.textTertiary
                        font: KoviTheme.font13
                        color: KoviTheme.textPrimary
                        selectionColor: KoviTheme.accent
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        Accessible.name: "Link para baixar"
                        onTextEdited: sheet.sheetModel.link = text
                        onAccepted: sheet.sheetModel.startInspection()
                    }
                    LinkSheetButton {
                        objectName: "linkSheetClearLink"
                        visible: sheet.sheetModel.link.length > 0
                        implicitWidth: 22
                        implicitHeight: 22
                        sidePadding: 0
                        symbol: "xmark.circle.fill"
                        textColor: KoviTheme.textSecondary
                        Accessible.name: "Limpar link"
                        onClicked: sheet.sheetModel.clearLink()
                    }
                    LinkSheetButton {
                        objectName: "linkSheetPaste"
                        implicitHeight: 26
                        sidePadding: 10
                        text: "Colar"
                        textColor: KoviTheme.accentLight
                        fillColor: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.15)
                        labelFont: KoviTheme.font11Medium
                        onClicked: sheet.sheetModel.paste()
                    }
                }
            }

            // Destination row.
            Rectangle {
                objectName: "linkSheetDestination"
                Layout.fillWidth: true
                implicitHeight: destinationColumn.implicitHeight + 16
                radius: 9
                color: KoviTheme.surface
                border.width: 1
                border.color: KoviTheme.border
                Accessible.role: Accessible.StaticText
                Accessible.name: "Destino do download"
                Accessible.description: sheet.sheetModel.destinationDisplayText
                HoverHandler { id: destinationHover }
                ToolTip.visible: destinationHover.hovered && Window.window !== null
                ToolTip.delay: 600
                ToolTip.text: sheet.sheetModel.destinationTooltip
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 8
                    KoviIcon {
                        name: "folder"
                        size: 14
                        color: KoviTheme.textSecondary
                    }
                    ColumnLayout {
                        id: destinationColumn
                        Layout.fillWidth: true
                        spacing: 1
                        Text {
                            text: "Destino"
                            font: KoviTheme.font10Semibold
                            color: KoviTheme.textSecondary
                        }
                        Text {
                            objectName: "linkSheetDestinationPath"
                            Layout.fillWidth: true
                            text: sheet.sheetModel.destinationDisplayText
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font: KoviTheme.font12
                            color: sheet.sheetModel.destination.length > 0 ? KoviTheme.textTertiary
                                                                            : KoviTheme.textSecondary
                        }
                        Text {
                            objectName: "linkSheetMissingFolder"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: sheet.sheetModel.missingFolderNotice
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            font: KoviTheme.font11
                            color: KoviTheme.warning
                        }
                    }
                    LinkSheetButton {
                        objectName: "linkSheetChooseFolder"
                        sidePadding: 4
                        text: "Alterar"
                        textColor: KoviTheme.accentLight
                        onClicked: sheet.sheetModel.chooseDestination()
                    }
                }
            }

            LinkSheetMessageRow {
                objectName: "linkSheetWarning"
                visible: sheet.sheetModel.listingWarning.length > 0
                message: sheet.sheetModel.listingWarning
                tint: KoviTheme.warning
            }
            LinkSheetMessageRow {
                objectName: "linkSheetError"
                visible: sheet.sheetModel.error.length > 0
                message: sheet.sheetModel.error
                tint: KoviTheme.danger
            }

            // Waiting or reading, before there is a preview.
            Item {
                objectName: "linkSheetWaiting"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !sheet.sheetModel.hasPreview
                ColumnLayout {
                    anchors.centerIn: parent
                    width: parent.width
                    spacing: 10
                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 52
                        implicitHeight: 52
                        radius: 26
                        color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.15)
                        KoviSpinner {
                            anchors.centerIn: parent
                            visible: sheet.sheetModel.isResolving
                            running: visible
                            size: 22
                            color: KoviTheme.accentLight
                        }
                        KoviIcon {
                            anchors.centerIn: parent
                            visible: !sheet.sheetModel.isResolving
                            name: "link.circle"
                            size: 24
                            color: KoviTheme.accentLight
                        }
                    }
                    Text {
                        objectName: "linkSheetWaitingTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: sheet.sheetModel.isResolving ? "Lendo o link..." : "Cole um link e clique em Verificar"
                        font: KoviTheme.font13Medium
                        color: KoviTheme.textTertiary
                    }
                    Text {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: parent.width - 40
                        visible: !sheet.sheetModel.isResolving
                        text: "Arquivos e pastas do Google Drive ou Dropbox e arquivos públicos do OneDrive.\nConfira os arquivos antes de baixar."
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        lineHeight: 1.2
                        font: KoviTheme.font11
                        color: KoviTheme.textSecondary
                    }
                }
            }

            LinkSheetPreviewCard {
                objectName: "linkSheetPreview"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: sheet.sheetModel.hasPreview
                sheetModel: sheet.sheetModel
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        // Footer.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: KoviTheme.surface
            radius: 12
            Rectangle { // square off the upper corners
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 12
                color: KoviTheme.surface
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                LinkSheetButton {
                    objectName: "linkSheetVerify"
                    enabled: !sheet.sheetModel.inspectDisabled
                    busy: sheet.sheetModel.isResolving
                    symbol: "magnifyingglass"
                    text: sheet.sheetModel.isResolving ? "Lendo..." : "Verificar link"
                    textColor: enabled || busy ? KoviTheme.accentLight : KoviTheme.textSecondary
                    fillColor: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b,
                                       enabled ? 0.12 : 0.05)
                    onClicked: sheet.sheetModel.startInspection()
                }
                Item { Layout.fillWidth: true }
                LinkSheetButton {
                    objectName: "linkSheetWholeFolder"
                    visible: sheet.sheetModel.previewIsFolder
                    enabled: !sheet.sheetModel.wholeFolderDisabled
                    text: "Baixar pasta inteira"
                    textColor: enabled ? KoviTheme.textTertiary : Qt.rgba(KoviTheme.textTertiary.r,
                                                                          KoviTheme.textTertiary.g,
                                                                          KoviTheme.textTertiary.b, 0.5)
                    fillColor: KoviTheme.surfaceRaised
                    borderColor: KoviTheme.border
                    onClicked: sheet.sheetModel.downloadWholeFolder()
                }
                LinkSheetButton {
                    objectName: "linkSheetDownload"
                    enabled: !sheet.sheetModel.downloadDisabled
                    symbol: "arrow.down.circle.fill"
                    text: sheet.sheetModel.downloadButtonTitle
                    // White in both states: only the surface tells a disabled
                    // button, raised in place of the gradient.
                    textColor: KoviTheme.textPrimary
                    fillColor: KoviTheme.surfaceRaised
                    gradientFill: enabled
                    labelFont: KoviTheme.font12Semibold
                    onClicked: sheet.sheetModel.downloadSelection()
                }
            }
        }
    }

    // Return anywhere in the sheet verifies the link, as its default button.
    Shortcut {
        enabled: sheet.opened && !sheet.sheetModel.inspectDisabled && !linkField.activeFocus
        sequences: ["Return", "Enter"]
        onActivated: sheet.sheetModel.startInspection()
    }
}
