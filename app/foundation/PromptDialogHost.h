#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <memory>

class QObject;
class QQmlEngine;
class QQuickWindow;

// Puts a question dialog of the module over a window and binds it to the prompt
// service that asks it. The asking code waits on the service, never on the
// dialog, so the window can be built after the queues and the dialog dies with
// whichever goes first: the host or the window. The dialog is made the first
// time the prompt asks, not with the window: most starts never ask, and the
// window's first frame then loads none of these views.
class PromptDialogHost {
public:
    // `qmlFile` names a file of the Kovi module, e.g. "FolderExistsDialog.qml";
    // the dialog gets the prompt as its "prompt" property. `askingProperty`
    // names the prompt's bool property that is true while it holds a question
    // (it must have a notify signal).
    PromptDialogHost(QString qmlFile, QObject *prompt, const char *askingProperty);
    ~PromptDialogHost();
    PromptDialogHost(const PromptDialogHost &) = delete;
    PromptDialogHost &operator=(const PromptDialogHost &) = delete;

    // Hosts the dialog over `window`: made at once if the prompt is asking,
    // else at its first question (a failure is logged and leaves no dialog);
    // an existing dialog moves over `window`.
    void hostIn(QQmlEngine &engine, QQuickWindow &window);
    // The dialog, once made.
    QObject *dialog() const { return m_dialog; }

private:
    class Relay;

    bool asking() const;
    void makeDialog();
    void placeDialog();

    QString m_qmlFile;
    QPointer<QObject> m_prompt;
    const char *m_askingProperty;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_dialog;
    std::unique_ptr<Relay> m_relay;
};
