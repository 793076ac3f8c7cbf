/*
 * Drives the upload question first through the prompt object alone, then through the QML dialog
 * bound to it. An Asker starts a coroutine that waits in confirm() and stores the answer; the test
 * answers by a prompt call or a button's signal and runs the event loop until the stored answer
 * appears. Questions are taken in order, but a text from tellNotSent() goes ahead of an unanswered
 * one.
 */
#include "control/UploadConfirmationPrompt.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <list>

using Answer = UploadConfirmer::Answer;
using namespace std::chrono_literals;

namespace {

UploadConfirmer::Request request(QStringList paths, QString destination = QStringLiteral("Meu Drive"))
{
    return {std::move(paths), std::move(destination), QStringLiteral("ana@example.com")};
}

// The coroutine keeps `this` and the prompt by reference while suspended, so an Asker must neither
// move nor be destroyed until its answer has arrived. The task returned by ask() can be dropped:
// QCoro tasks start at once and run on without it.
struct Asker {
    std::optional<Answer> answer;
    QCoro::Task<void> ask(UploadConfirmationPrompt &prompt, UploadConfirmer::Request question)
    {
        answer = co_await prompt.confirm(std::move(question));
    }
};

TEST(UploadConfirmationPrompt, AnswersEachQuestionInTurnAndExpiresTheUnanswered)
{
    // The short limit lets the third question expire within the test, while the first two are
    // answered without delay.
    UploadConfirmationPrompt prompt(300ms);
    int attention = 0;
    QObject::connect(&prompt, &UploadConfirmationPrompt::attentionWanted, [&] { ++attention; });
    Asker first;
    Asker second;
    Asker third;
    first.ask(prompt, request({QStringLiteral("/home/ana/a.txt")}));
    second.ask(prompt, request({QStringLiteral("/home/ana/b.txt")}, QStringLiteral("Projetos")));
    // Both questions ask for attention, including the second, which is not on screen yet.
    EXPECT_EQ(attention, 2);
    EXPECT_TRUE(prompt.shown());
    // The question on screen is not counted: two were asked, one is shown, one waits.
    EXPECT_EQ(prompt.waitingCount(), 1);
    EXPECT_EQ(prompt.shownPaths(), QStringList{QStringLiteral("/home/ana/a.txt")});

    prompt.accept();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return first.answer.has_value(); }));
    EXPECT_EQ(*first.answer, Answer::accepted);
    EXPECT_EQ(prompt.destination(), QStringLiteral("Projetos"));
    // Closing the window counts as a refusal, never as consent.
    prompt.closedByWindow();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return second.answer.has_value(); }));
    EXPECT_EQ(*second.answer, Answer::refused);
    EXPECT_FALSE(prompt.shown());

    third.ask(prompt, request({QStringLiteral("/home/ana/c.txt")}));
    // Nobody answers this one. The 5000 ms only cap the wait; the answer comes from the prompt's
    // own 300 ms limit.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return third.answer.has_value(); }, 5000));
    EXPECT_EQ(*third.answer, Answer::expired);
    EXPECT_FALSE(prompt.shown());
}

TEST(UploadConfirmationPrompt, ListsAFewPathsAndCountsTheRest)
{
    UploadConfirmationPrompt prompt;
    QStringList many;
    for (int i = 0; i < 9; ++i)
        many.append(QStringLiteral("/home/ana/f%1.txt").arg(i));
    Asker asker;
    asker.ask(prompt, request(many));
    EXPECT_EQ(prompt.shownPaths().size(), UploadConfirmationPrompt::listedPaths);
    // Nine paths with three left over means that six are listed, so changing listedPaths also
    // changes this text.
    EXPECT_EQ(prompt.morePaths(), QStringLiteral("e mais 3 itens"));
    EXPECT_TRUE(prompt.message().contains(QStringLiteral("os 9 itens abaixo")));
    // Answered so that the coroutine finishes while `asker` still exists.
    prompt.refuse();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return asker.answer.has_value(); }));
}

class UploadConfirmationDialogView : public ::testing::Test {
protected:
    QObject *showDialog()
    {
        return harness.loadOver(QStringLiteral("UploadConfirmationDialog"),
                                {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}}, QSize(720, 520));
    }

    // The prompt outlives the dialog.
    UploadConfirmationPrompt prompt;
    // Members are destroyed in reverse order, so declaring the harness after the prompt is what
    // makes the dialog go first.
    kovi::test::QmlViewHarness harness;
};

TEST_F(UploadConfirmationDialogView, ShowsWhatGoesWhereAndAnswersThroughItsButtons)
{
    QObject *dialog = showDialog();
    ASSERT_NE(dialog, nullptr) << harness.warningText().toStdString();
    harness.settle();
    EXPECT_FALSE(dialog->property("visible").toBool()) << "no question, no dialog";

    // Long names with accents, a dash and an ampersand, and more of them than the prompt lists,
    // put the layout under strain in the second picture.
    QStringList many;
    for (int i = 0; i < 8; ++i)
        many.append(QStringLiteral("/home/ana/Documentos/Projetos de arquitetura — cliente Ribeiro & filhos, revisão "
                                   "final de 2024 (cópia de segurança)/planta-%1.pdf").arg(i));
    struct Case {
        QStringList paths;
        QString destination;
        const char *button;
        Answer expected;
        const char *picture;
    };
    const Case cases[] = {
        {{QStringLiteral("/home/ana/Videos/aula-01.mp4")}, QStringLiteral("Meu Drive"), "uploadConfirmationAccept",
         Answer::accepted, "upload-confirmation-dialog"},
        {many, QStringLiteral("Backups do escritório de arquitetura (2024) — cópia final revisada"),
         "uploadConfirmationRefuse", Answer::refused, "upload-confirmation-dialog-many"},
    };
    // The askers outlive the loop: each coroutine writes its answer back into one.
    std::list<Asker> askers;
    for (const Case &c : cases) {
        // A std::list never moves its elements, so this reference and the pointer held by the
        // coroutine stay good as more askers are added.
        Asker &asker = askers.emplace_back();
        UploadConfirmer::Request question = request(c.paths, c.destination);
        asker.ask(prompt, std::move(question));
        ASSERT_TRUE(kovi::test::waitUntil([&] { return dialog->property("opened").toBool(); }));
        QObject *destination = dialog->findChild<QObject *>(QStringLiteral("uploadConfirmationDestination"));
        ASSERT_NE(destination, nullptr);
        EXPECT_EQ(destination->property("text").toString(), c.destination);
        harness.settle(300);
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.picture)).isEmpty());
        QQuickItem *button = dialog->findChild<QQuickItem *>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        // Emitting the signal by name runs the button's QML handler without depending on where the
        // button lies or on simulated mouse input.
        QMetaObject::invokeMethod(button, "clicked");
        ASSERT_TRUE(kovi::test::waitUntil([&] { return asker.answer.has_value(); }));
        EXPECT_EQ(*asker.answer, c.expected);
        // The dialog must be gone before the next round, or its old "opened" value could pass for
        // the next question having been shown.
        ASSERT_TRUE(kovi::test::waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }
    // A QML warning raised at any point of the test, such as a broken binding, fails it here.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST_F(UploadConfirmationDialogView, SaysWhyAnAcceptedUploadWasNotSentBeforeTheNextQuestion)
{
    QObject *dialog = showDialog();
    ASSERT_NE(dialog, nullptr) << harness.warningText().toStdString();
    Asker next;
    // Asked before the text is told, so the text has to take the place of a question that already
    // had the prompt.
    next.ask(prompt, request({QStringLiteral("/home/ana/depois.txt")}));
    // The path contains tags, which the message must keep character for character instead of
    // treating them as formatting.
    const QString reason = QStringLiteral(
        "Não envio /home/ana/<b>swap</b>.txt (que leva a /home/ana/.ssh/id_rsa): é um item oculto da pasta pessoal ou "
        "fica dentro de um (como ~/.ssh, arquivos .env, perfis de navegador ou chaveiros), onde ficam senhas e chaves.");
    prompt.tellNotSent(reason);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return dialog->property("opened").toBool(); }));
    EXPECT_FALSE(prompt.asking());
    EXPECT_EQ(prompt.waitingCount(), 1) << "the question waits behind the text";
    // An item that cannot be found counts as not shown, so a missing name gives false instead of a
    // null access.
    const auto shown = [&](const char *name) {
        auto *item = dialog->findChild<QQuickItem *>(QString::fromLatin1(name));
        return item && item->isVisible();
    };
    QObject *title = dialog->findChild<QObject *>(QStringLiteral("uploadConfirmationTitle"));
    QObject *message = dialog->findChild<QObject *>(QStringLiteral("uploadConfirmationMessage"));
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Nada foi enviado ao Google Drive"));
    EXPECT_EQ(message->property("text").toString(), reason) << "plain text, the path as it is";
    EXPECT_FALSE(shown("uploadConfirmationAccept"));
    EXPECT_FALSE(shown("uploadConfirmationRefuse"));
    ASSERT_TRUE(shown("uploadConfirmationDismiss"));
    harness.settle(300);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("upload-confirmation-not-sent")).isEmpty());

    QMetaObject::invokeMethod(dialog->findChild<QQuickItem *>(QStringLiteral("uploadConfirmationDismiss")), "clicked");
    // The question behind it comes next, and is still the user's to answer.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return prompt.asking(); }));
    EXPECT_FALSE(next.answer.has_value());
    EXPECT_EQ(prompt.shownPaths(), QStringList{QStringLiteral("/home/ana/depois.txt")});
    EXPECT_TRUE(kovi::test::waitUntil([&] { return shown("uploadConfirmationAccept"); }));
    // The prompt belongs to the fixture and outlives `next`. Refusing and waiting for the answer
    // keeps the coroutine from writing into it after the test body has ended.
    prompt.refuse();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return next.answer.has_value(); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
