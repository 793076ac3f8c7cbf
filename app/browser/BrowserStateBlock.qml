pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The body when there is nothing to list: loading, a listing error, no result
// for the filters or the Drive search, no favourites, or an empty folder (with
// "Enviar arquivo" and "Nova pasta" where uploading is allowed).
Item {
    id: block

    required property var browser
    // "loading", "error", "noResults", "noFavorites" or "emptyFolder".
    required property string kind
    signal actionChosen(string action)

    readonly property var emptyActions: kind === "emptyFolder" ? browser.actions.emptyFolderActionsForViews : []

    Column {
        objectName: "loadingState"
        visible: block.kind === "loading"
        anchors.centerIn: parent
        spacing: 10
        KoviSpinner {
            anchors.horizontalCenter: parent.horizontalCenter
            running: parent.visible
            size: 28
            color: KoviTheme.accentLight
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Carregando..."
            font: KoviTheme.font13
            color: KoviTheme.textTertiary
        }
    }

    Column {
        objectName: "emptyState"
        visible: block.kind !== "loading"
        anchors.centerIn: parent
        width: Math.min(block.width, 460)
        spacing: 10

        KoviIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: block.kind === "error" ? "exclamationmark.triangle"
                : block.kind === "noResults" ? "line.3.horizontal.decrease.circle"
                : block.kind === "noFavorites" ? "star" : "folder.badge.plus"
            size: 28
            color: block.kind === "error" ? KoviTheme.warning : KoviTheme.textTertiary
        }
        Text {
            visible: text !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: block.kind === "noResults" ? "Nenhum resultado"
                : block.kind === "noFavorites" ? "Nenhum favorito"
                : block.kind === "emptyFolder" ? "Esta pasta está vazia" : ""
            font: block.kind === "noResults" ? KoviTheme.font13 : KoviTheme.font13Semibold
            color: KoviTheme.textSecondary
        }
        Text {
            objectName: "stateMessage"
            visible: text !== ""
            width: parent.width - 48
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: block.kind === "error" ? block.browser.errorText
                : block.kind === "noResults" ? "Tente outro termo ou limpe os filtros desta lista."
                : block.kind === "noFavorites" ? "Clique na estrela de um arquivo ou pasta para encontrá-lo rapidamente aqui." : ""
            font: KoviTheme.font12
            color: KoviTheme.textTertiary
        }
        Text {
            objectName: "stateButton"
            visible: block.kind === "error" || block.kind === "noResults"
            anchors.horizontalCenter: parent.horizontalCenter
            text: block.kind === "error" ? "Tentar novamente" : "Limpar busca e filtros"
            font: block.kind === "error" ? KoviTheme.font12 : KoviTheme.font12Semibold
            color: KoviTheme.accentLight
            Accessible.role: Accessible.Button
            Accessible.name: text
            TapHandler {
                onTapped: {
                    if (block.kind === "error")
                        block.browser.actions.refresh()
                    else
                        block.browser.clearSearchAndFilters()
                }
            }
        }
        Row {
            objectName: "emptyFolderActions"
            visible: block.emptyActions.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Repeater {
                model: block.emptyActions
                delegate: Rectangle {
                    id: actionButton
                    required property var modelData
                    objectName: "emptyAction-" + modelData.action
                    implicitWidth: actionRow.implicitWidth + 24
                    implicitHeight: actionRow.implicitHeight + 12
                    radius: 6
                    color: actionHover.hovered ? KoviTheme.surfaceRaised : KoviTheme.surface
                    border.width: 1
                    border.color: KoviTheme.border
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Row {
                        id: actionRow
                        anchors.centerIn: parent
                        spacing: 6
                        KoviIcon {
                            visible: actionButton.modelData.symbol !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            name: actionButton.modelData.symbol
                            size: 12
                            color: KoviTheme.accentLight
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: actionButton.modelData.label
                            font: KoviTheme.font12Medium
                            color: KoviTheme.textPrimary
                        }
                    }
                    HoverHandler { id: actionHover }
                    TapHandler { onTapped: block.actionChosen(actionButton.modelData.action) }
                }
            }
        }
    }
}
