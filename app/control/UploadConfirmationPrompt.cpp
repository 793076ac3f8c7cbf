/*
 * Keeps upload questions and notices in one queue whose front is what the dialog shows. confirm()
 * adds a question with an answer slot at the back and suspends on that slot, while tellNotSent()
 * puts a notice without a slot at the front. Buttons, the closed window and the expiry timer all
 * end in answerShown(), which removes the front and hands the answer to its slot. The text getters
 * read only the front, so each change of the queue is followed by questionChanged().
 */
#include "control/UploadConfirmationPrompt.h"

#include <algorithm>

UploadConfirmationPrompt::UploadConfirmationPrompt(std::chrono::milliseconds answerTime, QObject *parent)
    : QObject(parent), m_answerTime(answerTime)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] { answerShown(Answer::expired); });
}

UploadConfirmationPrompt::~UploadConfirmationPrompt()
{
    // Nobody can accept any more.
    for (const Question &question : m_questions) {
        if (question.slot)
            question.slot->give(Answer::expired);
    }
}

QCoro::Task<UploadConfirmer::Answer> UploadConfirmationPrompt::confirm(Request request)
{
    const Slot slot = std::make_shared<AnswerSlot<Answer>>();
    m_questions.push_back({std::move(request), slot});
    // Only a question shown at once starts the clock; one that queues must not lengthen the time
    // of the one before it.
    if (m_questions.size() == 1)
        restartTimer();
    Q_EMIT questionChanged();
    Q_EMIT attentionWanted();
    co_return co_await slot->awaitAnswer();
}

void UploadConfirmationPrompt::tellNotSent(QString reason)
{
    // Said at once, before any question waiting: it answers what the user just did.
    m_questions.push_front({{}, nullptr, std::move(reason)});
    // The clock now runs for the notice; a question it displaces gets its full time again on
    // returning to the front.
    restartTimer();
    Q_EMIT questionChanged();
    Q_EMIT attentionWanted();
}

QString UploadConfirmationPrompt::title() const
{
    if (shown() && !asking())
        return QStringLiteral("Nada foi enviado ao Google Drive");
    return QStringLiteral("Enviar ao Google Drive?");
}

int UploadConfirmationPrompt::waitingCount() const
{
    // Notices are left out: a shown question with one behind it gives 2 - 1 = 1, a notice before
    // two questions gives 2 - 0 = 2.
    return static_cast<int>(std::count_if(m_questions.begin(), m_questions.end(),
                                          [](const Question &question) { return question.slot != nullptr; }))
        - (asking() ? 1 : 0);
}

QString UploadConfirmationPrompt::message() const
{
    if (m_questions.empty())
        return {};
    if (!asking())
        return m_questions.front().notSent;
    const qsizetype count = m_questions.front().request.paths.size();
    const QString what = count == 1 ? QStringLiteral("o item abaixo")
                                    : QStringLiteral("os ") + QString::number(count) + QStringLiteral(" itens abaixo");
    return QStringLiteral("Um programa conectado ao Kovi Radurevava (como o Claude) pediu para enviar ") + what
        + QStringLiteral(" ao seu Google Drive. Só envie se foi você quem pediu.");
}

QStringList UploadConfirmationPrompt::shownPaths() const
{
    return shownQuestion() ? shownQuestion()->request.paths.mid(0, listedPaths) : QStringList();
}

QString UploadConfirmationPrompt::morePaths() const
{
    if (!shownQuestion())
        return {};
    // Six paths leave 0 and no text, seven leave 1 and the singular, nine leave 3.
    const qsizetype rest = shownQuestion()->request.paths.size() - listedPaths;
    if (rest <= 0)
        return {};
    return rest == 1 ? QStringLiteral("e mais 1 item") : QStringLiteral("e mais ") + QString::number(rest)
                                                              + QStringLiteral(" itens");
}

QString UploadConfirmationPrompt::destination() const
{
    return shownQuestion() ? shownQuestion()->request.destination : QString();
}

QString UploadConfirmationPrompt::account() const
{
    return shownQuestion() ? shownQuestion()->request.account : QString();
}

void UploadConfirmationPrompt::accept()
{
    answerShown(Answer::accepted);
}

void UploadConfirmationPrompt::refuse()
{
    answerShown(Answer::refused);
}

void UploadConfirmationPrompt::dismiss()
{
    answerShown(Answer::refused);
}

void UploadConfirmationPrompt::closedByWindow()
{
    answerShown(Answer::refused);
}

void UploadConfirmationPrompt::answerShown(Answer answer)
{
    if (m_questions.empty())
        return;
    // Copied because pop_front() destroys the entry; the copy still holds the slot.
    const Question question = m_questions.front();
    m_questions.pop_front();
    restartTimer();
    Q_EMIT questionChanged();
    // Answered last, so code that the answer wakes finds the queue and timer already at the next
    // entry. A notice is just removed.
    if (question.slot)
        question.slot->give(answer);
}

void UploadConfirmationPrompt::restartTimer()
{
    m_expiry.stop();
    // Each question gets the whole time from the moment it is shown.
    if (!m_questions.empty())
        m_expiry.start(m_answerTime);
}

#include "moc_UploadConfirmationPrompt.cpp"
