import QtQuick

// "Filtrar": the order and the type filter of the listing. The label is
// highlighted while the order or the type differs from the defaults.
Item {
    id: button

    required property var files
    readonly property bool active: files.isFilterOrSortActive
    property alias menu: filterMenu

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 12
    objectName: "filterMenuButton"
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Filtrar"

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: button.active ? Qt.rgba(0.298, 0.235, 0.776, 0.10) : KoviTheme.surface
        border.width: 1
        border.color: button.active ? Qt.rgba(0.298, 0.235, 0.776, 0.40) : KoviTheme.border
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: 5
        KoviIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.active ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease"
            size: 11
            color: button.active ? KoviTheme.accentLight : KoviTheme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Filtrar"
            font: KoviTheme.font12
            color: button.active ? KoviTheme.accentLight : KoviTheme.textSecondary
        }
    }
    TapHandler { onTapped: filterMenu.popup(button, 0, button.height + 4) }

    BrowserMenu {
        id: filterMenu
        objectName: "filterMenu"
        entries: [
            { header: "Ordenar por" },
            { label: "Nome", symbol: "textformat", checked: button.files.sortOrder === "name", run: () => button.files.sortOrder = "name" },
            { label: "Data de modificação", symbol: "calendar", checked: button.files.sortOrder === "date", run: () => button.files.sortOrder = "date" },
            { label: "Tamanho", symbol: "internaldrive", checked: button.files.sortOrder === "size", run: () => button.files.sortOrder = "size" },
            { divider: true },
            { header: "Filtrar por tipo" },
            { label: "Todos", symbol: "tray.full", checked: button.files.fileTypeFilter === "all", run: () => button.files.fileTypeFilter = "all" },
            { label: "Pastas", symbol: "folder", checked: button.files.fileTypeFilter === "folder", run: () => button.files.fileTypeFilter = "folder" },
            { label: "Imagens", symbol: "photo", checked: button.files.fileTypeFilter === "image", run: () => button.files.fileTypeFilter = "image" },
            { label: "Vídeos", symbol: "film", checked: button.files.fileTypeFilter === "video", run: () => button.files.fileTypeFilter = "video" },
            { label: "Áudios", symbol: "music.note", checked: button.files.fileTypeFilter === "audio", run: () => button.files.fileTypeFilter = "audio" },
            { label: "Documentos", symbol: "doc.text", checked: button.files.fileTypeFilter === "doc", run: () => button.files.fileTypeFilter = "doc" }
        ]
    }
}
