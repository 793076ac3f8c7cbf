import QtQuick
import QtQuick.Controls

// The existing-folder question over the window: shown while the prompt holds a
// question, one question at a time. Escape or any other way out answers
// "Cancelar". Hosted once by the window: ExistingFolderDialog { prompt: ... }.
Dialog {
    id: dialog

    required property var prompt

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    visible: prompt.pending
    onClosed: if (prompt.pending) prompt.answer(3)

    background: Item {}

    // Escape closes the popup, which ends the binding above: the next question opens it again.
    Connections {
        target: dialog.prompt
        function onQuestionChanged() {
            if (dialog.prompt.pending && !dialog.visible)
                dialog.open()
        }
    }

    contentItem: ExistingFolderQuestion {
        prompt: dialog.prompt
    }
}
