/*
 * Suspends callers that need a choice about an existing folder until the user, a stop or the
 * prompt's end settles it. Each caller puts a slot at the back of one queue and waits on it; the
 * front of the queue is what the properties show. The answer methods take the front entry off and
 * fill its slot, while a stop fills the slot first and has the entry removed later on the main
 * thread. Whichever fills the slot first decides.
 */
#include "uploads/manager/FolderConflictPrompt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

FolderConflictPrompt::FolderConflictPrompt(QObject *parent) : QObject(parent) {}

FolderConflictPrompt::~FolderConflictPrompt()
{
    // Nobody can answer any more: every asker goes on as cancelled.
    for (const Question &question : m_questions)
        question.slot->give(Answer::none);
}

QString FolderConflictPrompt::folderName() const
{
    return m_questions.empty() ? QString() : m_questions.front().folderName;
}

QString FolderConflictPrompt::message() const
{
    return m_questions.empty() ? QString() : DriveFolderPreparation::questionText(m_questions.front().folderName);
}

QCoro::Task<std::optional<FolderConflictPrompt::Choice>> FolderConflictPrompt::ask(QString folderName,
                                                                                 std::stop_token stop)
{
    if (stop.stop_requested())
        co_return std::nullopt;
    const Slot slot = std::make_shared<AnswerSlot<Answer>>();
    const quint64 serial = m_nextSerial++;
    // The serial identifies the question later, not its position: entries in front of it may go
    // while it waits.
    m_questions.push_back({serial, folderName, slot});
    Q_EMIT questionChanged();

    const QPointer<FolderConflictPrompt> self(this);
    std::stop_callback onStop(stop, [slot, self, serial] {
        // Only a stop that decided the answer takes the question away; the stop may
        // come from any thread, the list changes on the prompt's own.
        if (!slot->give(Answer::none))
            return;
        // The call is queued on the application, not on the prompt, because the prompt may be gone
        // by then; the lambda checks that on the main thread.
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, serial] {
                    if (self)
                        self->withdraw(serial);
                },
                Qt::QueuedConnection);
    });
    const Answer answer = co_await slot->awaitAnswer();
    switch (answer) {
    case Answer::replace:
        co_return Choice::replace;
    case Answer::ignore:
        co_return Choice::ignore;
    case Answer::none:
        break;
    }
    co_return std::nullopt;
}

std::function<QCoro::Task<std::optional<FolderConflictPrompt::Choice>>(QString, std::stop_token)>
FolderConflictPrompt::asker()
{
    const QPointer<FolderConflictPrompt> self(this);
    return [self](QString folderName, std::stop_token stop) -> QCoro::Task<std::optional<Choice>> {
        // A local copy: the closure may go before the question is answered.
        const QPointer<FolderConflictPrompt> prompt = self;
        if (!prompt)
            co_return std::nullopt;
        co_return co_await prompt->ask(std::move(folderName), std::move(stop));
    };
}

void FolderConflictPrompt::replaceExisting()
{
    answerShown(Answer::replace);
}

void FolderConflictPrompt::skipExisting()
{
    answerShown(Answer::ignore);
}

void FolderConflictPrompt::cancel()
{
    answerShown(Answer::none);
}

void FolderConflictPrompt::closedByWindow()
{
    answerShown(Answer::none);
}

void FolderConflictPrompt::answerShown(Answer answer)
{
    if (m_questions.empty())
        return;
    // A copy, since pop_front destroys the entry. It leaves the queue before its slot is filled,
    // so code that runs because of the answer already finds the next question in front.
    const Question shownQuestion = m_questions.front();
    m_questions.pop_front();
    shownQuestion.slot->give(answer);
    Q_EMIT questionChanged();
}

void FolderConflictPrompt::withdraw(quint64 serial)
{
    // The user may have answered between the stop and this queued call; then no serial matches,
    // and neither the list nor the dialog changes.
    for (auto it = m_questions.begin(); it != m_questions.end(); ++it) {
        if (it->serial == serial) {
            m_questions.erase(it);
            Q_EMIT questionChanged();
            return;
        }
    }
}

#include "moc_FolderConflictPrompt.cpp"
