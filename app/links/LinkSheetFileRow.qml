import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One file of a shared folder in the link sheet: its check, type symbol, name,
// folder inside the share and size. A click chooses it alone, Shift extends the
// choice from the anchor, Ctrl adds or removes it (the rule is the model's).
Rectangle {
    id: row

    required property var sheetModel
    required property string fileId
    required property string name
    required property string relativePath
    required property string sizeText
    required property string iconName
    required property string iconTint
    required property bool selected

    readonly property color tintColor: iconTint === "folder" ? KoviTheme.folder
                                     : iconTint === "image" ? KoviTheme.accentLight
                                     : iconTint === "video" ? KoviTheme.warning
                                     : iconTint === "audio" ? KoviTheme.success
                                     : KoviTheme.textTertiary

    objectName: "linkSheetRow-" + row.fileId
    implicitHeight: row.relativePath.length > 0 ? 44 : 34
    radius: 7
    color: selected ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.12) : KoviTheme.surfaceRaised
    border.width: 1
    border.color: selected ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.35) : "transparent"
    Accessible.role: Accessible.CheckBox
    Accessible.name: name
    Accessible.checkable: true
    Accessible.checked: selected

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        KoviIcon {
            name: row.selected ? "checkmark.square.fill" : "square"
            size: 15
            color: row.selected ? KoviTheme.accentLight : KoviTheme.textSecondary
        }
        KoviIcon {
            Layout.preferredWidth: 18
            name: row.iconName
            size: 15
            color: row.tintColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: KoviTheme.font12
                color: KoviTheme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                visible: row.relativePath.length > 0
                text: row.relativePath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font: KoviTheme.font10
                color: KoviTheme.textSecondary
            }
        }
        Text {
            visible: row.sizeText !== "--"
            text: row.sizeText
            font.family: "monospace"
            font.pixelSize: 10
            color: KoviTheme.textSecondary
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: (mouse) => row.sheetModel.select(row.fileId, (mouse.modifiers & Qt.ShiftModifier) !== 0,
                                                    (mouse.modifiers & Qt.ControlModifier) !== 0)
        ToolTip.visible: area.containsMouse && Window.window !== null
        ToolTip.delay: 800
        ToolTip.text: "Clique para selecionar; Shift-clique seleciona um intervalo; Ctrl-clique alterna o item."
    }
}
