import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sheet that asks what to do with a file whose name is taken at the
// destination. Everything it shows and every answer goes through `sheet`
// (a ConflictSheetModel); Escape keeps the existing file.
Rectangle {
    id: root

    required property var sheet

    // The controls of the platform style (checkbox, buttons, menus) in the
    // window's dark colours.
    palette.window: KoviTheme.surface
    palette.windowText: KoviTheme.textPrimary
    palette.base: KoviTheme.surfaceRaised
    palette.alternateBase: KoviTheme.surface
    palette.text: KoviTheme.textPrimary
    palette.button: KoviTheme.surfaceRaised
    palette.buttonText: KoviTheme.textPrimary
    palette.highlight: KoviTheme.accent
    palette.highlightedText: "white"
    palette.light: KoviTheme.surfaceRaised
    palette.midlight: KoviTheme.surfaceRaised
    palette.mid: Qt.rgba(1, 1, 1, 0.18)
    palette.dark: KoviTheme.textSecondary
    palette.shadow: "black"
    palette.placeholderText: KoviTheme.textTertiary

    implicitWidth: 480
    implicitHeight: 540
    color: KoviTheme.background
    focus: true
    Keys.onEscapePressed: root.sheet.keepExistingAndClose()

    function toneColor(tone) { return tone === "success" ? KoviTheme.success : KoviTheme.warning }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: KoviTheme.surface
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                KoviIcon { name: "exclamationmark.triangle.fill"; size: 14; color: KoviTheme.warning }
                Text {
                    text: "Conflito de arquivo"
                    font: KoviTheme.font13Semibold
                    color: KoviTheme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { Layout.fillWidth: true }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth - 48
                x: 24
                y: 24
                spacing: 20

                Rectangle {
                    objectName: "conflictStatement"
                    implicitWidth: statementRow.implicitWidth + 24
                    implicitHeight: statementRow.implicitHeight + 16
                    radius: 8
                    color: Qt.rgba(root.toneColor(root.sheet.statementTone).r,
                                   root.toneColor(root.sheet.statementTone).g,
                                   root.toneColor(root.sheet.statementTone).b, 0.1)
                    RowLayout {
                        id: statementRow
                        anchors.centerIn: parent
                        spacing: 8
                        KoviIcon { name: root.sheet.statementIcon; size: 13; color: root.toneColor(root.sheet.statementTone) }
                        Text { text: root.sheet.statementText; font: KoviTheme.font13; color: KoviTheme.textSecondary }
                    }
                }

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: card.implicitHeight
                    radius: 10
                    color: KoviTheme.surface
                    border.width: 1
                    border.color: KoviTheme.border

                    ColumnLayout {
                        id: card
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 0

                        RowLayout {
                            Layout.margins: 14
                            spacing: 10
                            KoviIcon { name: root.sheet.fileIconName; size: 20; color: KoviTheme.accentLight }
                            Text {
                                objectName: "conflictFileName"
                                Layout.fillWidth: true
                                text: root.sheet.fileName
                                textFormat: Text.PlainText
                                font.family: "monospace"
                                font.pixelSize: 13
                                color: KoviTheme.textPrimary
                                wrapMode: Text.WrapAnywhere
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            ConflictDetailColumn {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                                title: "Arquivo existente"
                                details: root.sheet.existingDetails
                            }
                            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: KoviTheme.border }
                            ConflictDetailColumn {
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignTop
                                title: "Arquivo novo"
                                details: root.sheet.incomingDetails
                            }
                        }
                    }
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        text: "O que deseja fazer?"
                        font: KoviTheme.font13Medium
                        color: KoviTheme.textPrimary
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        ConflictChoiceCard {
                            objectName: "choiceReplace"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            icon: "arrow.triangle.2.circlepath"; title: "Substituir"; subtitle: "Troca pelo novo"
                            onChosen: root.sheet.choose("replace")
                        }
                        ConflictChoiceCard {
                            objectName: "choiceIgnore"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            icon: "forward.end.circle"; title: "Pular"; subtitle: "Mantém o existente"
                            onChosen: root.sheet.choose("ignore")
                        }
                        ConflictChoiceCard {
                            objectName: "choiceRename"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            icon: "doc.badge.plus"; title: "Renomear"; subtitle: "Cria uma cópia"
                            onChosen: root.sheet.choose("rename")
                        }
                    }
                }

                CheckBox {
                    id: applyAll
                    objectName: "applyToAll"
                    checked: root.sheet.applyToAll
                    onToggled: root.sheet.applyToAll = checked
                    text: "Aplicar a todos os conflitos desta operação"
                    palette.windowText: KoviTheme.textSecondary
                    font: KoviTheme.font13
                }

                Text {
                    id: keep
                    objectName: "keepExisting"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 24
                    text: "Manter o existente e fechar"
                    font: KoviTheme.font13
                    color: keepHover.hovered ? KoviTheme.textPrimary : KoviTheme.textSecondary
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.description: "Fecha esta janela sem substituir o arquivo que já existe"
                    Accessible.onPressAction: root.sheet.keepExistingAndClose()
                    Keys.onSpacePressed: root.sheet.keepExistingAndClose()
                    ToolTip.visible: keepHover.hovered && Window.window !== null
                    ToolTip.delay: 600
                    ToolTip.text: "Fecha esta janela sem substituir o arquivo que já existe"
                    HoverHandler { id: keepHover }
                    TapHandler { onTapped: root.sheet.keepExistingAndClose() }
                }
            }
        }
    }
}
