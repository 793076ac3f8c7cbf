import QtQuick

// The column titles above the list, with the select-all checkbox (Ctrl+A).
Rectangle {
    id: header

    required property var browser
    required property bool compact

    implicitHeight: titles.implicitHeight + 20
    color: KoviTheme.surface

    Row {
        id: titles
        x: 16
        width: header.width - 32
        anchors.verticalCenter: parent.verticalCenter

        Item {
            objectName: "selectAll"
            width: 36
            height: 20
            Accessible.role: Accessible.CheckBox
            Accessible.name: header.browser.allVisibleSelected ? "Desmarcar todos" : "Selecionar todos"
            KoviIcon {
                anchors.centerIn: parent
                name: header.browser.allVisibleSelected ? "checkmark.square.fill" : "square"
                size: 13
                color: KoviTheme.textTertiary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: header.browser.files.toggleSelectAll()
            }
        }
        Repeater {
            model: [
                { title: "Nome", width: -1, shown: true },
                { title: header.browser.locationColumnTitle, width: 150, shown: !header.compact },
                { title: "Tamanho", width: header.compact ? 72 : 90, shown: true },
                { title: "Modificado", width: 120, shown: !header.compact },
                { title: "Ação", width: header.compact ? 64 : 88, shown: true }
            ]
            delegate: Text {
                required property var modelData
                visible: modelData.shown
                anchors.verticalCenter: parent.verticalCenter
                width: modelData.width >= 0 ? (modelData.shown ? modelData.width : 0)
                     : titles.width - 36 - (header.compact ? 72 + 64 : 150 + 90 + 120 + 88)
                text: modelData.title
                font: KoviTheme.font11Medium
                color: KoviTheme.textTertiary
                horizontalAlignment: modelData.title === "Ação" ? Text.AlignHCenter : Text.AlignLeft
            }
        }
    }
}
