import QtQuick
import Kovi
import QtQuick.Controls

// The menus. There is no item that opens a second main window. The application
// menu holds the update check and, when the build names a browser extension, its
// store page; the help menu the release notes and the problem report.
MenuBar {
    id: bar

    readonly property var commands: ShellContext.commands

    background: Rectangle {
        implicitHeight: 28
        color: KoviTheme.sidebarBackground
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: KoviTheme.border
        }
    }

    delegate: MenuBarItem {
        id: barItem
        contentItem: Text {
            text: barItem.text.replace("&", "")
            font: KoviTheme.font13
            color: KoviTheme.textPrimary
            verticalAlignment: Text.AlignVCenter
        }
        // Lit while its menu is open or the pointer is on it. The bar keeps its
        // current item highlighted after Escape closes the menu, which would
        // leave a title lit with nothing open.
        background: Rectangle {
            color: barItem.highlighted && (barItem.hovered || (barItem.menu !== null && barItem.menu.visible))
                   ? KoviTheme.surfaceRaised : "transparent"
            radius: 4
        }
    }

    ShellMenu {
        objectName: "appMenu"
        title: "Kovi Radurevava"
        Action {
            objectName: "checkForUpdatesItem"
            text: "Verificar atualizações…"
            enabled: bar.commands.canCheckForUpdates
            onTriggered: bar.commands.checkForUpdates()
        }
        Action {
            objectName: "installChromeExtensionItem"
            text: "Instalar extensão do Chrome…"
            onTriggered: bar.commands.installChromeExtension()
        }
        ShellMenuSeparator {}
        Action {
            text: "Configurações…"
            shortcut: "Ctrl+,"
            onTriggered: bar.commands.openSettings()
        }
        ShellMenuSeparator {}
        Action {
            text: "Sair do Kovi Radurevava"
            shortcut: "Ctrl+Q"
            onTriggered: bar.commands.quit()
        }
        // Items that do not exist in this build leave the menu.
        Component.onCompleted: {
            if (!bar.commands.showsChromeExtensionItem)
                removeItem(itemAt(1))
        }
    }

    ShellMenu {
        objectName: "helpMenu"
        title: "Ajuda"
        Action {
            objectName: "whatsNewItem"
            text: "Novidades desta versão…"
            onTriggered: bar.commands.showWhatsNew()
        }
        Action {
            objectName: "reportProblemItem"
            text: "Reportar problema…"
            onTriggered: bar.commands.openReportProblem()
        }
        Component.onCompleted: {
            if (!bar.commands.showsWhatsNewItem)
                removeItem(itemAt(0))
        }
    }
}
