#pragma once

#include "conflicts/AnswerSlot.h"
#include "control/ControlUploadTarget.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

// The window's question "Enviar ao Drive?" for an upload asked through the
// control socket: it names the files or folders where their links lead, the
// destination folder and the account, and nothing is sent unless the user
// accepts. Requests that arrive while one is shown wait behind it, first in,
// first out. A question that nobody answers in time, or that the window closes,
// counts as not accepted. When an accepted request is refused on its second
// check, the dialog says why nothing was sent before it asks anything else.
// Main thread only; the dialog binds the properties and calls accept(),
// refuse(), dismiss() or closedByWindow().
class UploadConfirmationPrompt : public QObject, public UploadConfirmer {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY questionChanged)
    // A question to answer; false while the dialog tells why nothing was sent.
    Q_PROPERTY(bool asking READ asking NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title NOTIFY questionChanged)
    Q_PROPERTY(QString message READ message NOTIFY questionChanged)
    Q_PROPERTY(QStringList shownPaths READ shownPaths NOTIFY questionChanged)
    Q_PROPERTY(QString morePaths READ morePaths NOTIFY questionChanged)
    Q_PROPERTY(QString destination READ destination NOTIFY questionChanged)
    Q_PROPERTY(QString account READ account NOTIFY questionChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY questionChanged)
public:
    // The paths listed one per line; the rest are counted.
    static constexpr int listedPaths = 6;

    explicit UploadConfirmationPrompt(std::chrono::milliseconds answerTime = std::chrono::seconds(120),
                                      QObject *parent = nullptr);
    ~UploadConfirmationPrompt() override;

    QCoro::Task<Answer> confirm(Request request) override;
    void tellNotSent(QString reason) override;

    bool shown() const { return !m_questions.empty(); }
    bool asking() const { return shown() && m_questions.front().slot != nullptr; }
    QString title() const;
    QString message() const;
    QStringList shownPaths() const;
    QString morePaths() const;
    QString destination() const;
    QString account() const;
    int waitingCount() const;

    Q_INVOKABLE void accept();
    Q_INVOKABLE void refuse();
    // "OK" under the text of why nothing was sent.
    Q_INVOKABLE void dismiss();
    Q_INVOKABLE void closedByWindow();

Q_SIGNALS:
    void questionChanged();
    // A new question is waiting: the window comes to the front to show it.
    void attentionWanted();

private:
    using Slot = std::shared_ptr<AnswerSlot<Answer>>;
    // A question, or (without a slot) the text of why nothing was sent.
    struct Question {
        Request request;
        Slot slot;
        QString notSent;
    };
    const Question *shownQuestion() const { return asking() ? &m_questions.front() : nullptr; }

    void answerShown(Answer answer);
    void restartTimer();

    std::deque<Question> m_questions;
    std::chrono::milliseconds m_answerTime;
    QTimer m_expiry;
};
