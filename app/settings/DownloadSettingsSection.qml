pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// "Downloads": the download folder, the transfer preset, how many transfers run
// at once, how many attempts a failed one gets, and the answer to a name conflict.
// Every control writes its stored preference at once; the upload rows show only
// while the signed-in session may upload.
ColumnLayout {
    id: section

    property SettingsPreferences preferences: SettingsContext.preferences
    property bool uploadsAllowed: true

    spacing: 24

    component StepperRow: RowLayout {
        id: stepperRow
        property string title
        property string subtitle
        property string key
        // {"text", "canDecrease", "canIncrease"} of the key (SettingsPreferences.steppers)
        readonly property var shown: section.preferences.steppers[key]
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 12
        SettingsRowLabel {
            Layout.fillWidth: true
            title: stepperRow.title
            subtitle: stepperRow.subtitle
        }
        SettingsStepperControl {
            objectName: "stepper"
            valueText: stepperRow.shown !== undefined ? stepperRow.shown.text : ""
            canDecrease: stepperRow.shown !== undefined && stepperRow.shown.canDecrease
            canIncrease: stepperRow.shown !== undefined && stepperRow.shown.canIncrease
            onStepRequested: delta => section.preferences.step(stepperRow.key, delta)
        }
    }

    SettingsSectionHeader { symbol: "arrow.down.circle"; title: "Downloads" }

    SettingsSectionCard {
        title: "Pasta padrão"
        Layout.fillWidth: true

        RowLayout {
            objectName: "folderRow"
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 12

            KoviIcon { name: "folder.fill"; size: 18; color: KoviTheme.folder }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "folderName"
                    Layout.fillWidth: true
                    text: section.preferences.shownDownloadFolderName
                    textFormat: Text.PlainText
                    font: KoviTheme.font13Medium
                    color: KoviTheme.textPrimary
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "folderPath"
                    Layout.fillWidth: true
                    text: section.preferences.shownDownloadFolder
                    textFormat: Text.PlainText
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            Rectangle {
                objectName: "useDefaultFolder"
                visible: section.preferences.downloadFolder !== ""
                implicitWidth: 28
                implicitHeight: 28
                radius: 6
                color: KoviTheme.surfaceRaised
                Accessible.role: Accessible.Button
                Accessible.name: "Usar pasta padrão"
                Accessible.onPressAction: section.preferences.useDefaultDownloadFolder()
                KoviIcon {
                    anchors.centerIn: parent
                    name: "arrow.counterclockwise"
                    size: 12
                    font.weight: Font.Medium
                    color: KoviTheme.textSecondary
                }
                HoverHandler { id: resetHover }
                ToolTip.visible: resetHover.hovered && Window.window !== null
                ToolTip.text: "Usar pasta padrão"
                ToolTip.delay: 500
                TapHandler { onTapped: section.preferences.useDefaultDownloadFolder() }
            }
            Rectangle {
                objectName: "changeFolder"
                implicitWidth: changeText.implicitWidth + 24
                implicitHeight: changeText.implicitHeight + 12
                radius: 6
                color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.12)
                Accessible.role: Accessible.Button
                Accessible.name: "Alterar"
                Accessible.onPressAction: section.preferences.chooseDownloadFolder()
                Text {
                    id: changeText
                    anchors.centerIn: parent
                    text: "Alterar"
                    font: KoviTheme.font12Medium
                    color: KoviTheme.accentLight
                }
                TapHandler { onTapped: section.preferences.chooseDownloadFolder() }
            }
        }
    }

    SettingsSectionCard {
        title: "Modo de transferência"
        Layout.fillWidth: true

        Repeater {
            model: section.preferences.presets
            delegate: ColumnLayout {
                id: presetItem
                required property var modelData
                required property int index
                readonly property bool selected: section.preferences.selectedPreset === presetItem.index
                Layout.fillWidth: true
                spacing: 0

                Item {
                    objectName: "preset_" + presetItem.modelData.name
                    Layout.fillWidth: true
                    implicitHeight: presetRow.implicitHeight + 22
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: presetItem.modelData.name
                    Accessible.checked: presetItem.selected
                    Accessible.onPressAction: section.preferences.applyPreset(presetItem.index)

                    RowLayout {
                        id: presetRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        spacing: 12
                        KoviIcon {
                            objectName: "presetMark"
                            name: presetItem.selected ? "checkmark.circle.fill" : "circle"
                            size: 14
                            color: presetItem.selected ? KoviTheme.accentLight : KoviTheme.textTertiary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: presetItem.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font: KoviTheme.font13Medium
                                color: KoviTheme.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: presetItem.modelData.description
                                font: KoviTheme.font11
                                color: KoviTheme.textTertiary
                                wrapMode: Text.WordWrap
                            }
                        }
                    }
                    TapHandler { onTapped: section.preferences.applyPreset(presetItem.index) }
                }
                SettingsSeparator { visible: presetItem.index < section.preferences.presets.length - 1 }
            }
        }
    }

    SettingsSectionCard {
        objectName: "diagnosticCard"
        visible: SettingsContext.diagnostic !== null
        Layout.fillWidth: true
        SpeedDiagnosticCard {}
    }

    SettingsSectionCard {
        title: "Transferências simultâneas"
        Layout.fillWidth: true

        StepperRow {
            objectName: "maxConcurrentRow"
            title: "Downloads simultâneos"
            subtitle: "Arquivos do Drive baixando ao mesmo tempo, inclusive dentro de pastas"
            key: "kovi.maxConcurrent"
        }
        SettingsSeparator { visible: section.uploadsAllowed }
        StepperRow {
            objectName: "maxConcurrentUploadsRow"
            visible: section.uploadsAllowed
            title: "Uploads simultâneos"
            subtitle: "Arquivos enviando ao Drive ao mesmo tempo"
            key: "kovi.maxConcurrentUploads"
        }
    }

    SettingsSectionCard {
        title: "Retentativas em caso de falha"
        Layout.fillWidth: true

        StepperRow {
            objectName: "maxDownloadRetriesRow"
            title: "Tentativas de download"
            subtitle: "Quantas vezes tentar novamente ao falhar"
            key: "kovi.maxDownloadRetries"
        }
        SettingsSeparator { visible: section.uploadsAllowed }
        StepperRow {
            objectName: "maxUploadRetriesRow"
            visible: section.uploadsAllowed
            title: "Tentativas de upload"
            subtitle: "Quantas vezes tentar novamente ao falhar"
            key: "kovi.maxUploadRetries"
        }
    }

    SettingsSectionCard {
        title: "Conflitos de arquivo"
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: "Comportamento padrão"
                    font: KoviTheme.font13Medium
                    color: KoviTheme.textPrimary
                }
                Text {
                    Layout.fillWidth: true
                    text: "O que fazer quando o arquivo já existe no destino"
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                    wrapMode: Text.WordWrap
                }
            }
            SettingsChoiceMenu {
                objectName: "conflictMenu"
                Layout.preferredWidth: 180
                choices: section.preferences.conflictChoices
                storedValue: section.preferences.conflictResolution
                onChosen: value => section.preferences.conflictResolution = value
            }
        }
    }
}
