import QtQuick
import QtQuick.Controls
import QtQuick.Pdf

// The application's own preview of a Drive file: an image, the pages of a PDF
// (Google documents come as PDF) or the file as plain text. Closing the window
// ends the preview.
Window {
    id: window

    required property var viewer

    title: window.viewer.title !== "" ? window.viewer.title + " — Prévia" : "Prévia"
    width: 820
    height: 640
    minimumWidth: 360
    minimumHeight: 280
    color: KoviTheme.background
    visible: window.viewer.shown
    onClosing: window.viewer.close()

    Image {
        objectName: "previewImage"
        visible: window.viewer.kind === "image"
        anchors.fill: parent
        anchors.margins: 16
        source: visible ? window.viewer.source : ""
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        autoTransform: true
        smooth: true
    }

    PdfMultiPageView {
        objectName: "previewPdf"
        visible: window.viewer.kind === "pdf"
        anchors.fill: parent
        document: PdfDocument {
            objectName: "previewPdfDocument"
            source: window.viewer.kind === "pdf" ? window.viewer.source : ""
        }
    }

    ScrollView {
        visible: window.viewer.kind === "text"
        anchors.fill: parent
        anchors.margins: 12
        TextArea {
            objectName: "previewText"
            readOnly: true
            selectByMouse: true
            wrapMode: TextArea.Wrap
            textFormat: TextArea.PlainText
            text: window.viewer.kind === "text" ? window.viewer.text : ""
            font.family: "DejaVu Sans Mono"
            font.pixelSize: 12
            color: KoviTheme.textPrimary
            background: null
        }
    }
}
