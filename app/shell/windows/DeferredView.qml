import QtQuick

// One view of the module, loaded by its file name while it is needed. A view
// written inline in another file is compiled, typed and has its imports loaded
// with that file even when it never shows; named here, it costs nothing until
// the first time it is needed, so the window's first screen loads only what it
// shows. `properties` are its initial values; a value made with Qt.binding()
// stays bound. A view that is no longer needed goes, and comes back afresh;
// with `stays` it is kept from its first load on, for as long as it is
// `available` (what it binds to still exists).
Loader {
    id: loader

    property bool needed: true
    property bool stays: false
    property bool available: true
    // The view's file name without ".qml", for instance "PreviewWindow".
    property string viewName
    property var properties: ({})

    // The host's values arrive one by one while it is being made; the view
    // loads only once all of them have.
    property bool ready: false

    function follow() {
        if (!ready)
            return
        const wanted = available && (needed || (stays && item !== null)) && viewName !== ""
        if (wanted && item !== null && String(source).endsWith("/" + viewName + ".qml"))
            return
        if (wanted)
            setSource(viewName + ".qml", properties)
        else
            sourceComponent = null
    }

    onNeededChanged: follow()
    onAvailableChanged: follow()
    onViewNameChanged: follow()
    Component.onCompleted: {
        ready = true
        follow()
    }
}
