import QtQuick
import QtQuick.Layouts
import Kovi

// "Geral": four switches, each bound to one stored preference, and the Claude
// card below them.
ColumnLayout {
    id: section

    property SettingsPreferences preferences: SettingsContext.preferences
    property bool focusClaude: false
    property var claudePreviewStatuses: undefined
    readonly property Item claudeCard: claude

    spacing: 24

    SettingsSectionHeader { symbol: "slider.horizontal.3"; title: "Geral" }

    SettingsSectionCard {
        objectName: "generalSwitches"
        Layout.fillWidth: true

        SettingsSwitchRow {
            objectName: "confirmTrashRow"
            title: "Confirmar ao mover para lixeira"
            subtitle: "Pede confirmação antes de excluir arquivos"
            checked: section.preferences.confirmTrash
            onToggledByUser: on => section.preferences.confirmTrash = on
        }
        SettingsSeparator {}
        SettingsSwitchRow {
            objectName: "autoOpenFileRow"
            title: "Abrir arquivo após download"
            subtitle: "Abre automaticamente com o app padrão"
            checked: section.preferences.autoOpenFile
            onToggledByUser: on => section.preferences.autoOpenFile = on
        }
        SettingsSeparator {}
        SettingsSwitchRow {
            objectName: "notificationsRow"
            title: "Notificações"
            subtitle: "Avisar ao concluir ou falhar transferências"
            checked: section.preferences.notificationsEnabled
            onToggledByUser: on => section.preferences.notificationsEnabled = on
        }
        SettingsSeparator {}
        SettingsSwitchRow {
            objectName: "browserCookiesRow"
            title: "Usar sessão do navegador"
            subtitle: "Permite usar cookies no Instagram; pode solicitar acesso ao chaveiro do sistema"
            checked: section.preferences.allowBrowserCookies
            onToggledByUser: on => section.preferences.allowBrowserCookies = on
        }
    }

    ClaudeSettingsCard {
        id: claude
        Layout.fillWidth: true
        focusConnect: section.focusClaude
        previewStatuses: section.claudePreviewStatuses
    }
}
