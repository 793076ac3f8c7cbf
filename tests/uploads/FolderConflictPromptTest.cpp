// The question "Pasta já existe no Drive" as the application asks it: folder
// uploads suspended on the prompt service until the dialog's answer, one question
// at a time, a paused folder's question taken away, and the dialog itself rendered
// and answered through its buttons and through Escape.

#include "support/AwaitTask.h"
#include "support/QmlViewHarness.h"
#include "uploads/UploadQueueFixture.h"
#include "uploads/manager/DriveFolderPreparation.h"
#include "uploads/manager/FolderConflictPrompt.h"
#include "uploads/manager/UploadService.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace uploadtest;
using State = UploadTask::State;
using Choice = DriveFolderPreparation::FolderConflictChoice;
using kovi::test::awaitTask;
using kovi::test::QmlViewHarness;

namespace {

// Checks how a FolderConflictPrompt's answers travel back to the code that asked. Tests on this
// fixture go through the real queue: an enqueued folder meets one of the same name in the fake
// Drive, its upload suspends on the prompt, and the answer is judged by the task's state and the
// bytes left in Drive. A standalone test awaits the prompt directly to cover stopped askers and a
// destroyed prompt, and FolderExistsDialogView puts the QML dialog in front of it. The prompt is
// the state they share, so a test waits for a question to show before answering it.
class FolderConflictPromptTest : public UploadQueueFixture
{
protected:
    // The asker is installed before a test body can enqueue anything, so no folder meets a
    // conflict without a prompt to ask.
    void SetUp() override
    {
        UploadQueueFixture::SetUp();
        queue->folderRunner().setAskFolderConflictChoice(prompt.asker());
    }
    // A loop rather than a single call, because ending the shown question can bring up the next
    // one waiting.
    void TearDown() override
    {
        // Questions still shown end as cancelled before the queue winds down.
        while (prompt.shown())
            prompt.cancel();
        UploadQueueFixture::TearDown();
    }
    // Creates missing parent folders and returns the full path. The file closes when the function
    // returns, so the bytes are written out before a caller enqueues the folder. The open check is
    // an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    QString put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // A Drive folder `name` in "pasta" that already holds "a.txt" with `bytes`.
    void existingDriveFolder(const std::string &id, const std::string &name, const QByteArray &bytes)
    {
        drive.addFolder(id, name, "pasta");
        // The file's id is built from the folder's, so folders never share one: "existente0" holds
        // "existente0-a".
        drive.addFile(id + "-a", "a.txt", id, fakes::bytesOf(bytes.toStdString()));
    }
    // Gives the contents of every untrashed item with this name whose sole parent is `parent`.
    // Returning a list exposes duplicates: a replacement that left the old file live beside the
    // new one would give two entries and fail against {"novo"}. An item without content counts as
    // an empty string.
    std::vector<std::string> liveBytesOf(const std::string &name, const std::string &parent)
    {
        std::vector<std::string> found;
        for (const auto &item : drive.items())
            if (item.name == name && !item.trashed && item.parents == std::vector<std::string>{parent})
                found.push_back(item.content ? item.content->readAll() : std::string());
        return found;
    }

    // Belongs to the derived fixture, so it is destroyed before the base's members. An asker that
    // outlives its prompt answers with no choice, as the standalone test below checks.
    FolderConflictPrompt prompt;
};

TEST_F(FolderConflictPromptTest, EachAnswerOfTheDialogDecidesWhatHappensToTheExistingFiles)
{
    struct Case {
        const char *name;
        // A pointer to member, so one loop body can give all four answers.
        void (FolderConflictPrompt::*answer)();
        State ending;
        std::vector<std::string> bytesInDrive;
        bool historyWritten;
    };
    const Case cases[] = {
        {"Substituir existentes", &FolderConflictPrompt::replaceExisting, State::done, {"novo"}, true},
        {"Pular arquivos existentes", &FolderConflictPrompt::skipExisting, State::done, {"antigo"}, true},
        {"Cancelar", &FolderConflictPrompt::cancel, State::cancelled, {"antigo"}, false},
        {"closed by the window", &FolderConflictPrompt::closedByWindow, State::cancelled, {"antigo"}, false},
    };
    // Numbers the folders so that each case has its own: the first pass uses "existente0" and
    // "Fotos 0". The increment sits in the second use, which keeps id and name on the same number.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folderID = "existente" + std::to_string(n);
        const QString folderName = QStringLiteral("Fotos %1").arg(n++);
        existingDriveFolder(folderID, folderName.toStdString(), "antigo");
        put(folderName + QStringLiteral("/a.txt"), "novo");
        // Cleared on each pass, so that a non-empty history can only come from this case's upload.
        history.clear();

        const QUuid id = enqueue(dir.filePath(folderName));
        ASSERT_TRUE(waitUntil([&] { return prompt.shown(); }));
        EXPECT_EQ(prompt.title(), QStringLiteral("Pasta já existe no Drive"));
        EXPECT_EQ(prompt.folderName(), folderName);
        EXPECT_EQ(prompt.message(), QLatin1Char('"') + folderName
                                        + QStringLiteral("\" já existe no destino. O que fazer com arquivos que já "
                                                         "existem lá?"));
        EXPECT_EQ(task(id).status.state, State::uploading) << "the upload waits on the question";

        (prompt.*c.answer)();
        // Checked without waiting: the answer takes the question down within the call itself,
        // while the upload finishes later.
        EXPECT_FALSE(prompt.shown());
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
        EXPECT_EQ(task(id).status.state, c.ending) << task(id).status.failureMessage.toStdString();
        EXPECT_EQ(liveBytesOf("a.txt", folderID), c.bytesInDrive);
        EXPECT_EQ(!history.empty(), c.historyWritten);
        if (c.ending == State::cancelled) {
            EXPECT_FALSE(store->find(id)) << "a cancelled folder leaves no record";
        }
    }
}

TEST_F(FolderConflictPromptTest, QuestionsOfSeveralFoldersComeOneAtATimeAndAPausedFolderTakesItsAway)
{
    existingDriveFolder("um", "Um", "antigo");
    existingDriveFolder("dois", "Dois", "antigo");
    existingDriveFolder("tres", "Tres", "antigo");
    for (const char *name : {"Um", "Dois", "Tres"})
        put(QString::fromLatin1(name) + QStringLiteral("/a.txt"), "novo");

    // The first question must be on screen before the other folders are enqueued, otherwise which
    // one shows first would depend on timing.
    const QUuid first = enqueue(dir.filePath(QStringLiteral("Um")));
    ASSERT_TRUE(waitUntil([&] { return prompt.shown(); }));
    const QUuid second = enqueue(dir.filePath(QStringLiteral("Dois")));
    const QUuid third = enqueue(dir.filePath(QStringLiteral("Tres")));
    // Counts only the questions behind the shown one: three asked, one shown, two waiting.
    ASSERT_TRUE(waitUntil([&] { return prompt.waitingCount() == 2; }));
    EXPECT_EQ(prompt.folderName(), QStringLiteral("Um")) << "first asked, first shown";

    // Pauses a folder whose question is still waiting, so the count drops to 1 and the shown
    // question stays as it was.
    manager().pause(second);
    ASSERT_TRUE(waitUntil([&] { return prompt.waitingCount() == 1; }));
    EXPECT_EQ(prompt.folderName(), QStringLiteral("Um"));

    prompt.skipExisting();
    ASSERT_TRUE(waitUntil([&] { return prompt.folderName() == QStringLiteral("Tres"); }));
    prompt.replaceExisting();
    // The second folder is left out because it is paused and would never end.
    ASSERT_TRUE(waitUntil([&] { return ended(first) && ended(third); }, 20000));
    EXPECT_FALSE(prompt.shown());

    EXPECT_EQ(task(first).status.state, State::done);
    EXPECT_EQ(liveBytesOf("a.txt", "um"), std::vector<std::string>{"antigo"});
    EXPECT_EQ(task(third).status.state, State::done);
    EXPECT_EQ(liveBytesOf("a.txt", "tres"), std::vector<std::string>{"novo"});
    EXPECT_EQ(task(second).status.state, State::paused);
    EXPECT_EQ(task(second).folderConflictChoiceRaw, std::nullopt) << "a paused question saves no answer";
    EXPECT_EQ(liveBytesOf("a.txt", "dois"), std::vector<std::string>{"antigo"});
}

TEST(FolderConflictPromptAlone, AQuestionStoppedOrLeftWhenThePromptGoesAnswersNone)
{
    FolderConflictPrompt prompt;
    std::stop_source stop;
    // Two layers: the outer optional is empty until the coroutine finishes, the inner one is empty
    // when the answer is no choice. A single optional could not tell "still waiting" from
    // "cancelled".
    std::optional<std::optional<Choice>> stopped;
    // The coroutine reaches its captures through the lambda object, so the lambda is a named local
    // that outlives the suspension. A temporary would leave the captures dangling on resume.
    auto stoppedTask = [&]() -> QCoro::Task<void> { stopped = co_await prompt.ask(QStringLiteral("A"), stop.get_token()); };
    // A QCoro task starts at once and runs to its first suspension, so the question is already up
    // on the next line. Dropping the returned task does not stop the coroutine.
    stoppedTask();
    EXPECT_TRUE(prompt.shown());
    stop.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return stopped.has_value() && !prompt.shown(); }));
    EXPECT_EQ(*stopped, std::nullopt);

    std::stop_source early;
    // Stopped before asking, unlike the case above, where the stop arrives while the question is
    // shown.
    early.request_stop();
    const auto earlyAnswer = awaitTask(prompt.ask(QStringLiteral("B"), early.get_token()));
    ASSERT_TRUE(earlyAnswer.has_value());
    EXPECT_EQ(*earlyAnswer, std::nullopt);
    EXPECT_FALSE(prompt.shown()) << "a stopped asker shows nothing";

    // Held by pointer so it can be destroyed while its question is open. The asker is taken
    // beforehand and must stay callable afterwards.
    auto gone = std::make_unique<FolderConflictPrompt>();
    auto ask = gone->asker();
    std::optional<std::optional<Choice>> left;
    auto leftTask = [&]() -> QCoro::Task<void> { left = co_await ask(QStringLiteral("C"), {}); };
    leftTask();
    // Destroying the prompt has to resume the waiting coroutine, or `left` would never be set.
    gone.reset();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return left.has_value(); }));
    EXPECT_EQ(*left, std::nullopt);
    const auto afterwards = awaitTask(ask(QStringLiteral("D"), {}));
    ASSERT_TRUE(afterwards.has_value());
    EXPECT_EQ(*afterwards, std::nullopt);
}

// The dialog over a window of the application's size, as the service hosts it.
class FolderExistsDialogView : public ::testing::Test
{
protected:
    QObject *showDialog()
    {
        // The pointer is passed as a plain QObject *, the type named in fromValue, so QML reaches
        // the prompt through its meta-object.
        return harness.loadOver(QStringLiteral("FolderExistsDialog"),
                                {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}}, QSize(720, 460));
    }
    QQuickItem *button(QObject *dialog, const char *name)
    {
        return dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    QString save(const QString &name)
    {
        harness.settle(300);
        return harness.saveScreenshot(name);
    }

    // The prompt outlives the dialog.
    FolderConflictPrompt prompt;
    // Members are destroyed in reverse order of declaration, so the harness goes before the
    // prompt. Swapping the two would leave the dialog holding a dangling pointer.
    QmlViewHarness harness;
};

TEST_F(FolderExistsDialogView, ShowsTheQuestionAndAnswersThroughItsButtons)
{
    QObject *dialog = showDialog();
    ASSERT_NE(dialog, nullptr) << harness.warningText().toStdString();
    harness.settle();
    EXPECT_FALSE(dialog->property("visible").toBool()) << "no question, no dialog";

    std::optional<std::optional<Choice>> answer;
    // The name is taken by value so that it lives in the coroutine's own frame.
    auto asking = [&](QString name) -> QCoro::Task<void> { answer = co_await prompt.ask(std::move(name)); };
    struct Case {
        const char *folder;
        const char *button;
        std::optional<Choice> expected;
        const char *picture;
    };
    const Case cases[] = {
        {"Fotos", "folderExistsReplace", Choice::replace, "folder-exists-dialog"},
        {"Projetos de arquitetura — cliente Ribeiro & filhos, revisão final de 2024 (cópia de segurança)",
         "folderExistsSkip", Choice::ignore, "folder-exists-dialog-long-name"},
        {"it's \"aspas\"", "folderExistsCancel", std::nullopt, "folder-exists-dialog-quotes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        // Without the reset, the previous pass's answer would satisfy the wait below at once.
        answer.reset();
        asking(QString::fromUtf8(c.folder));
        ASSERT_TRUE(kovi::test::waitUntil([&] { return dialog->property("opened").toBool(); }));
        QObject *message = dialog->findChild<QObject *>(QStringLiteral("folderExistsMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->property("text").toString(), DriveFolderPreparation::questionText(QString::fromUtf8(c.folder)));
        EXPECT_FALSE(save(QString::fromLatin1(c.picture)).isEmpty());
        QQuickItem *pressed = button(dialog, c.button);
        ASSERT_NE(pressed, nullptr);
        // Emits the button's signal directly, with no mouse event or hit test involved.
        QMetaObject::invokeMethod(pressed, "clicked");
        ASSERT_TRUE(kovi::test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
        // Waits on `visible`, which stays true through a closing transition, so the next pass
        // starts with the dialog fully gone.
        ASSERT_TRUE(kovi::test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(FolderExistsDialogView, EscapeCancelsOnlyTheQuestionShownAndTheNextFollows)
{
    QObject *dialog = showDialog();
    ASSERT_NE(dialog, nullptr) << harness.warningText().toStdString();
    std::optional<std::optional<Choice>> first;
    std::optional<std::optional<Choice>> second;
    auto askFirst = [&]() -> QCoro::Task<void> { first = co_await prompt.ask(QStringLiteral("Um")); };
    auto askSecond = [&]() -> QCoro::Task<void> { second = co_await prompt.ask(QStringLiteral("Dois")); };
    askFirst();
    // Asked while the first question is still open, so it has to wait its turn.
    askSecond();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_FALSE(save(QStringLiteral("folder-exists-dialog-two-waiting")).isEmpty());

    // Escape, or any close from the window's side.
    QMetaObject::invokeMethod(dialog, "close");
    ASSERT_TRUE(kovi::test::waitUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, std::nullopt);
    // Closing must settle one question only; an answer here would mean the close had cancelled the
    // waiting one too.
    EXPECT_FALSE(second.has_value());
    ASSERT_TRUE(kovi::test::waitUntil([&] { return dialog->property("opened").toBool(); }))
        << "the next folder's question shows";
    EXPECT_EQ(prompt.folderName(), QStringLiteral("Dois"));
    QMetaObject::invokeMethod(button(dialog, "folderExistsSkip"), "clicked");
    ASSERT_TRUE(kovi::test::waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, Choice::ignore);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
