// An upload asked through the control socket, confirmed in the window's
// question and run by the real upload queue against the loopback Drive: what
// goes to Drive is what the user saw and accepted, or nothing.
#include "control/ClaudeControlCommands.h"
#include "control/DriveQueueControls.h"
#include "control/UploadConfirmationPrompt.h"
#include "uploads/UploadQueueFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <functional>

using namespace uploadtest;

namespace {

// Compared in full with the failure message of the task, so a change in the wording there has to
// be made here as well.
const QString changedText = QStringLiteral(
    "O item mudou depois que o envio foi confirmado no Kovi Radurevava (foi trocado, alterado ou substituído por "
    "um link), por isso não foi enviado. Peça o envio de novo se ainda quiser enviá-lo.");

// Joins the command object, the upload target and the prompt to the queue of the base fixture, so
// a request passes through the same steps from question to transfer. Only the user's click is
// played by the test.
class ControlUploadAsConfirmed : public UploadQueueFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the target below is built on its manager().
        UploadQueueFixture::SetUp();
        ASSERT_TRUE(home.isValid() && files.isValid());
        // The target gets its account and folder through callbacks. "pasta" is the folder id that
        // the tests later search in the fake Drive.
        target = std::make_unique<DriveUploadTarget>(
            manager(), [] { return ControlUploadTarget::Account{true, kAccount, false}; },
            [] { return ControlUploadTarget::Folder{QStringLiteral("pasta"), QStringLiteral("Pasta")}; });
        // The temporary folder is handed over as the home path, so the .ssh folder made inside it
        // counts as a hidden item of the home.
        commands = std::make_unique<ClaudeControlCommands>(
            ClaudeControlCommands::Targets{nullptr, nullptr, nullptr, target.get(), &prompt, home.path()});
    }

    void TearDown() override
    {
        // Taken down in reverse order of building: the commands hold a raw pointer to the target,
        // and the target works on the manager of the base fixture.
        commands.reset();
        target.reset();
        UploadQueueFixture::TearDown();
    }

    static void put(const QString &path, const QByteArray &bytes)
    {
        // The file closes on leaving this scope, so its bytes are written out before the caller
        // goes on. A failed ASSERT here ends only put(), not the test that called it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Asks to upload `path`; while the question is on screen `meanwhile` runs,
    // then the user presses "Enviar". The reply the command gives.
    QJsonObject askAndAccept(const QString &path, const std::function<void()> &meanwhile)
    {
        std::optional<QJsonObject> reply;
        const QJsonObject request{{QStringLiteral("command"), QStringLiteral("upload")},
                                  {QStringLiteral("paths"), QJsonArray{path}}};
        // The lambda captures nothing on purpose: its closure is a temporary that is gone once
        // this statement ends, while the coroutine may still be suspended. Parameters live on in
        // the coroutine frame. `into` refers to the local `reply`, hence the wait for a value
        // below.
        [](ClaudeControlCommands &commands, QJsonObject request, std::optional<QJsonObject> &into) -> QCoro::Task<void> {
            into = co_await commands.reply(std::move(request));
        }(*commands, request, reply);
        // The question must be on screen before `meanwhile` runs, so that the change falls between
        // what was shown and what is accepted.
        EXPECT_TRUE(waitUntil([&] { return prompt.shown(); }));
        meanwhile();
        prompt.accept();
        EXPECT_TRUE(waitUntil([&] { return reply.has_value(); }, 20000));
        return reply.value_or(QJsonObject{});
    }

    QTemporaryDir home;
    QTemporaryDir files;
    UploadConfirmationPrompt prompt;
    std::unique_ptr<DriveUploadTarget> target;
    std::unique_ptr<ClaudeControlCommands> commands;
};

TEST_F(ControlUploadAsConfirmed, AFileSwappedWhileTheQuestionWasShownIsNotUploaded)
{
    const QString other = files.filePath(QStringLiteral("outro.txt"));
    const QString secret = home.filePath(QStringLiteral(".ssh/id_rsa"));
    QDir().mkpath(QFileInfo(secret).absolutePath());
    put(secret, "chave secreta");

    // Each case has its own name: a copy in Drive never turns a later one into a name conflict.
    QString swap;
    // The cases cover three endings: queued and then failed because the item changed, refused
    // before queueing with a text in the window, and sent as shown.
    struct Case {
        const char *name;
        const char *fileName;
        // Captures `swap` by reference and runs after the loop has set it, so each case acts on
        // its own file.
        std::function<void()> swapIt;
        // What the window says once "Enviar" was pressed; empty: nothing more.
        const char *toldInWindow;
        // How the upload ends: with the text of the change, or sent as shown.
        bool changed;
    };
    const Case cases[] = {
        {"replaced by a link to another readable file", "swap.txt",
         [&] {
             QFile::remove(swap);
             ASSERT_TRUE(QFile::link(other, swap));
         },
         "", true},
        {"replaced by another regular file", "troca.txt",
         [&] {
             // Writing to the path itself would keep the same file with new bytes. Renaming a
             // second file over it leaves a regular file under the same name, but a different one.
             const QString fresh = files.filePath(QStringLiteral("novo.txt"));
             put(fresh, "conteúdo trocado");
             // std::rename replaces an existing target, whereas QFile::rename refuses to.
             ASSERT_EQ(std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(swap).constData()), 0);
         },
         "", true},
        {"replaced by a link to a secret of the home", "segredo.txt",
         [&] {
             QFile::remove(swap);
             ASSERT_TRUE(QFile::link(secret, swap));
         },
         "é um item oculto da pasta pessoal", false},
        {"left as it was", "mantido.txt", [] {}, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swap = files.filePath(QString::fromLatin1(c.fileName));
        put(swap, "o que foi mostrado");
        put(other, "conteúdo de outro arquivo");
        // Earlier cases may have left their tasks in the queue, so a refusal is measured against
        // this count and not against zero.
        const qsizetype queuedBefore = manager().tasks().size();

        const QJsonObject reply = askAndAccept(swap, c.swapIt);

        // An empty string has the terminating zero as its first character, so this is false for
        // the cases in which the window says nothing more.
        if (*c.toldInWindow) {
            // Refused when checked again: the caller and the window both say why.
            const QString error = reply.value(QStringLiteral("error")).toString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.toldInWindow))) << error.toStdString();
            ASSERT_TRUE(waitUntil([&] { return prompt.shown(); }));
            EXPECT_EQ(prompt.title(), QStringLiteral("Nada foi enviado ao Google Drive"));
            EXPECT_EQ(prompt.message(), error);
            EXPECT_EQ(manager().tasks().size(), queuedBefore) << "nothing queued";
            // With no question on screen, accepting just dismisses the text. It has to go before
            // the next case, whose wait for shown() would otherwise be met by this old text.
            prompt.accept();
            EXPECT_FALSE(prompt.shown());
            continue;
        }
        EXPECT_FALSE(prompt.shown()) << prompt.message().toStdString();
        const QJsonArray ids = reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("ids")).toArray();
        // An error reply has no "result", so the chain of lookups above gives an empty array and
        // the test stops here with the whole reply printed.
        ASSERT_EQ(ids.size(), 1) << QJsonDocument(reply).toJson().toStdString();
        const QUuid id = QUuid::fromString(ids.first().toString());
        // The reply only brings the id of the queued task. How the upload ended is known once the
        // queue has run it.
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 30000));
        if (c.changed) {
            EXPECT_EQ(task(id).status.state, UploadTask::State::failed);
            EXPECT_EQ(task(id).status.failureMessage, changedText);
            EXPECT_TRUE(uploads.files(c.fileName, "pasta").empty()) << "nothing reached Drive";
            // Looked up under the link target's name as well, in case the upload had followed the
            // link and taken its name.
            EXPECT_TRUE(uploads.files("outro.txt", "pasta").empty()) << "nothing reached Drive";
        } else {
            EXPECT_EQ(task(id).status.state, UploadTask::State::done) << task(id).status.failureMessage.toStdString();
            EXPECT_EQ(driveBytes(c.fileName), "o que foi mostrado");
        }
    }
}

}
