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
// control socket: it names the files or folders, the destination folder and
// the account, and nothing is sent unless the user accepts. Requests that
// arrive while one is shown wait behind it, first in, first out. A question
// that nobody answers in time, or that the window closes, counts as not
// accepted. Main thread only; the dialog binds the properties and calls
// accept(), refuse() or closedByWindow().
class UploadConfirmationPrompt : public QObject, public UploadConfirmer {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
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

    bool shown() const { return !m_questions.empty(); }
    QString title() const { return QStringLiteral("Enviar ao Google Drive?"); }
    QString message() const;
    QStringList shownPaths() const;
    QString morePaths() const;
    QString destination() const;
    QString account() const;
    int waitingCount() const { return m_questions.empty() ? 0 : static_cast<int>(m_questions.size()) - 1; }

    Q_INVOKABLE void accept();
    Q_INVOKABLE void refuse();
    Q_INVOKABLE void closedByWindow();

Q_SIGNALS:
    void questionChanged();
    // A new question is waiting: the window comes to the front to show it.
    void attentionWanted();

private:
    using Slot = std::shared_ptr<AnswerSlot<Answer>>;
    struct Question {
        Request request;
        Slot slot;
    };

    void answerShown(Answer answer);
    void restartTimer();

    std::deque<Question> m_questions;
    std::chrono::milliseconds m_answerTime;
    QTimer m_expiry;
};
