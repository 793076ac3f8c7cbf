#pragma once

#include <QPointer>
#include <QString>

class QObject;
class QQmlEngine;
class QQuickWindow;

// Puts a question dialog of the module over a window and binds it to the prompt
// service that asks it. The asking code waits on the service, never on the
// dialog, so the window can be built after the queues and the dialog dies with
// whichever goes first: the host or the window.
class PromptDialogHost {
public:
    // `qmlFile` names a file of the Kovi module, e.g. "FolderExistsDialog.qml";
    // the dialog gets the prompt as its "prompt" property.
    PromptDialogHost(QString qmlFile, QObject *prompt);
    ~PromptDialogHost();
    PromptDialogHost(const PromptDialogHost &) = delete;
    PromptDialogHost &operator=(const PromptDialogHost &) = delete;

    // Makes the dialog once (a failure is logged and leaves no dialog) and moves
    // it over `window`.
    void hostIn(QQmlEngine &engine, QQuickWindow &window);
    QObject *dialog() const { return m_dialog; }

private:
    QString m_qmlFile;
    QPointer<QObject> m_prompt;
    QPointer<QObject> m_dialog;
};
