import QtQuick
import QtQuick.Dialogs

// The pickers of the upload chips: several files, or a folder. What was picked
// goes to the window state, which uploads it into the folder on screen. The main
// window loads this file at the first request, so the dialogs module stays out
// of its start.
Item {
    id: pickers

    required property var windowState

    function open(folders) {
        if (folders)
            uploadFolderPicker.open()
        else
            uploadFilesPicker.open()
    }

    FileDialog {
        id: uploadFilesPicker
        objectName: "uploadFilesPicker"
        title: "Enviar arquivo"
        acceptLabel: "Enviar arquivo"
        fileMode: FileDialog.OpenFiles
        onAccepted: pickers.windowState.uploadPickedItems(selectedFiles)
    }
    FolderDialog {
        id: uploadFolderPicker
        objectName: "uploadFolderPicker"
        title: "Enviar pasta"
        acceptLabel: "Enviar pasta"
        onAccepted: pickers.windowState.uploadPickedItems([selectedFolder])
    }
}
