#pragma once

#include "conflicts/AnswerSlot.h"
#include "uploads/manager/DriveFolderPreparation.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The question "Pasta já existe no Drive" between the folder uploads that ask it
// and the window's dialog that answers it, without a nested event loop: ask()
// suspends its folder upload until the user picks "Substituir existentes" or
// "Pular arquivos existentes", cancels, or the upload is paused or cancelled.
//
// One question is shown at a time; folder uploads that ask while one is shown
// wait behind it, first in, first out. Each asker gets exactly one answer: a
// cancel, a stop or the prompt going away all count as no choice (the folder
// upload then ends as cancelled). Main thread only; the dialog binds `shown`,
// `title`, `message` and calls the three answers, or closedByWindow() when it
// went away some other way (Escape, the window closing).
class FolderConflictPrompt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString folderName READ folderName NOTIFY questionChanged)
    Q_PROPERTY(QString message READ message NOTIFY questionChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY questionChanged)
public:
    using Choice = DriveFolderPreparation::FolderConflictChoice;

    explicit FolderConflictPrompt(QObject *parent = nullptr);
    ~FolderConflictPrompt() override;

    // The folder upload's question; none when cancelled or stopped.
    QCoro::Task<std::optional<Choice>> ask(QString folderName, std::stop_token stop = {});
    // ask() bound to this prompt for FolderUploadRunner::setAskFolderConflictChoice;
    // answers none once the prompt is gone.
    std::function<QCoro::Task<std::optional<Choice>>(QString, std::stop_token)> asker();

    bool shown() const { return !m_questions.empty(); }
    QString title() const { return DriveFolderPreparation::questionTitle; }
    QString folderName() const;
    QString message() const;
    // Questions waiting behind the one shown.
    int waitingCount() const { return m_questions.empty() ? 0 : static_cast<int>(m_questions.size()) - 1; }

    Q_INVOKABLE void replaceExisting();
    Q_INVOKABLE void skipExisting();
    Q_INVOKABLE void cancel();
    // The dialog went away without an answer: the question shown counts as cancelled.
    Q_INVOKABLE void closedByWindow();

Q_SIGNALS:
    void questionChanged();

private:
    enum class Answer { replace, ignore, none };
    using Slot = std::shared_ptr<AnswerSlot<Answer>>;
    struct Question {
        quint64 serial = 0;
        QString folderName;
        Slot slot;
    };

    void answerShown(Answer answer);
    void withdraw(quint64 serial);

    std::deque<Question> m_questions;
    quint64 m_nextSerial = 1;
};
