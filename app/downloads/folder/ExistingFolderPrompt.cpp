/*
 * Keeps a queue of questions and lets each asking coroutine sleep until its own is settled. The
 * front question is the one on show: answer() takes it off and wakes its asker, while a stop wakes
 * the asker directly and removes the question later by its serial. Each change to the queue emits
 * questionChanged, on which the dialog's bindings refresh.
 */
#include "downloads/folder/ExistingFolderPrompt.h"

#include "foundation/concurrency/WakeOnce.h"

#include <QPointer>

ExistingFolderPrompt::ExistingFolderPrompt(QObject *parent) : QObject(parent) {}

ExistingFolderPrompt::~ExistingFolderPrompt()
{
    // Askers still waiting are woken with cancel, since no dialog can answer them any more.
    for (Question &question : m_questions)
        question.wake->wake(int(ExistingFolderAnswer::cancel));
}

ExistingFolderPrompt &ExistingFolderPrompt::shared()
{
    static ExistingFolderPrompt *prompt = new ExistingFolderPrompt();
    return *prompt;
}

QString ExistingFolderPrompt::folderName() const
{
    return m_questions.empty() ? QString() : m_questions.front().folderName;
}

QString ExistingFolderPrompt::informativeText() const
{
    if (m_questions.empty())
        return {};
    const Question &question = m_questions.front();
    return existingFolderQuestionText(question.folderName, question.counts);
}

QStringList ExistingFolderPrompt::answerTexts() const
{
    return {QStringLiteral("Baixar só o que falta"), QStringLiteral("Substituir tudo"),
            QStringLiteral("Pular arquivos existentes"), QStringLiteral("Cancelar")};
}

QCoro::Task<ExistingFolderAnswer> ExistingFolderPrompt::ask(QString folderName, ExistingFolderCounts counts,
                                                            std::stop_token stop)
{
    if (m_script)
        co_return m_script(folderName, counts);
    if (stop.stop_requested())
        co_return ExistingFolderAnswer::cancel;
    Question question;
    // The serial identifies the question for withdraw(), since its place in the queue shifts as
    // earlier ones are answered.
    question.serial = m_nextSerial++;
    question.folderName = folderName;
    question.counts = counts;
    question.wake = std::make_shared<Async::WakeOnce<int>>();
    const quint64 serial = question.serial;
    // The coroutine holds its own share of the wake object, because the queue entry may be erased
    // before the coroutine resumes.
    std::shared_ptr<Async::WakeOnce<int>> wake = question.wake;
    m_questions.push_back(std::move(question));
    Q_EMIT questionChanged();

    QPointer<ExistingFolderPrompt> self(this);
    // A stop may come from any thread: the answer is given at once, the question
    // leaves the queue on the main thread.
    std::stop_callback onStop(stop, [self, wake, serial] {
        wake->wake(int(ExistingFolderAnswer::cancel));
        QMetaObject::invokeMethod(
            self.data(),
            [self, serial] {
                if (self)
                    self->withdraw(serial);
            },
            Qt::QueuedConnection);
    });
    const int index = co_await *wake;
    // Indexes outside 0 to 2 become cancel here, so answer() can pass them on unchecked.
    co_return existingFolderAnswerFromIndex(index);
}

void ExistingFolderPrompt::answer(int index)
{
    if (m_questions.empty())
        return;
    Question question = std::move(m_questions.front());
    m_questions.pop_front();
    // The question is already off the queue, so whoever runs on this wake finds the next one in
    // front.
    question.wake->wake(index);
    Q_EMIT questionChanged();
}

void ExistingFolderPrompt::withdraw(quint64 serial)
{
    // If the question was answered before the queued withdrawal ran, no serial matches and nothing
    // is emitted.
    for (auto it = m_questions.begin(); it != m_questions.end(); ++it) {
        if (it->serial == serial) {
            m_questions.erase(it);
            Q_EMIT questionChanged();
            return;
        }
    }
}

#include "moc_ExistingFolderPrompt.cpp"
