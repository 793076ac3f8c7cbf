#pragma once

#include "downloads/folder/ExistingFolderPolicy.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <stop_token>

namespace Async {
template <typename Value>
class WakeOnce;
}

// The question "Pasta já existe" of a folder download whose local folder exists,
// answered by the window's dialog (ExistingFolderDialog.qml binds to this object)
// without blocking the main thread: the asking run waits for the answer, the
// window stays live. Several folder downloads may ask at once; they are shown
// one after another, in the order they asked.
//
// What callers may rely on: ask() ends exactly once, with the dialog's answer,
// with cancel when the run was stopped meanwhile (its question leaves the
// queue), or with the scripted answer when a script is set (tests, tools
// without a window). Main thread only.
class ExistingFolderPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString folderName READ folderName NOTIFY questionChanged)
    Q_PROPERTY(QString informativeText READ informativeText NOTIFY questionChanged)
    Q_PROPERTY(QStringList answerTexts READ answerTexts CONSTANT)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY questionChanged)
public:
    using Script = std::function<ExistingFolderAnswer(const QString &folderName, const ExistingFolderCounts &counts)>;

    explicit ExistingFolderPrompt(QObject *parent = nullptr);
    ~ExistingFolderPrompt() override;
    static ExistingFolderPrompt &shared();

    QCoro::Task<ExistingFolderAnswer> ask(QString folderName, ExistingFolderCounts counts, std::stop_token stop);
    void setScript(Script script) { m_script = std::move(script); }

    bool pending() const { return !m_questions.empty(); }
    QString title() const { return QStringLiteral("Pasta já existe"); }
    QString folderName() const;
    QString informativeText() const;
    // "Baixar só o que falta", "Substituir tudo", "Pular arquivos existentes", "Cancelar".
    QStringList answerTexts() const;
    int waitingCount() const { return int(m_questions.size()); }

    // The dialog's answer to the question on show: 0..2 as the buttons, any other
    // value (Escape, closing) cancels.
    Q_INVOKABLE void answer(int index);

Q_SIGNALS:
    void questionChanged();

private:
    struct Question {
        quint64 serial = 0;
        QString folderName;
        ExistingFolderCounts counts;
        std::shared_ptr<Async::WakeOnce<int>> wake;
    };
    void withdraw(quint64 serial);

    std::deque<Question> m_questions;
    quint64 m_nextSerial = 1;
    Script m_script;
};
