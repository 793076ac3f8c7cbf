// The existing-folder question over a real prompt with a folder download waiting
// on it: one picture per state (written to <build>/screenshots) and the answers
// given by clicks on the real QML.
#include "downloads/folder/ExistingFolderPrompt.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <gtest/gtest.h>

namespace kovi::test {
namespace {

QCoro::Task<void> waitForAnswer(ExistingFolderPrompt *prompt, QString name, ExistingFolderCounts counts,
                                std::shared_ptr<std::optional<ExistingFolderAnswer>> answer)
{
    *answer = co_await prompt->ask(std::move(name), counts, {});
}

TEST(ExistingFolderDialogLook, EachState)
{
    struct Case {
        const char *picture;
        QString name;
        ExistingFolderCounts counts;
    };
    const Case cases[] = {
        {"existing-folder-question", QStringLiteral("Fotos da viagem"), {128, 3, 42}},
        {"existing-folder-question-all-new", QStringLiteral("Relatórios"), {0, 0, 1}},
        {"existing-folder-question-long-name",
         QStringLiteral("Projeto de reforma da casa da praia — plantas, orçamentos, contratos e fotos de 2026"),
         {10'000, 1'250, 98'765}},
    };
    for (const Case &c : cases) {
        ExistingFolderPrompt prompt;
        auto answer = std::make_shared<std::optional<ExistingFolderAnswer>>();
        waitForAnswer(&prompt, c.name, c.counts, answer);
        QmlViewHarness harness;
        QQuickItem *card = harness.loadItem(QStringLiteral("ExistingFolderQuestion"),
                                            {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}});
        ASSERT_NE(card, nullptr) << harness.warningText().toStdString();
        // The dialog follows the card's size once its layout has run: so does the picture.
        harness.settle();
        harness.window()->resize(qCeil(card->implicitWidth()), qCeil(card->implicitHeight()));
        card->setSize(QSizeF(card->implicitWidth(), card->implicitHeight()));
        harness.settle();
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.picture)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        auto *message = card->findChild<QQuickItem *>(QStringLiteral("existingFolderMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->property("text").toString().contains(existingFilesSummary(c.counts)));
        prompt.answer(3);
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    }
}

TEST(ExistingFolderDialogLook, EachButtonGivesItsAnswer)
{
    const std::pair<const char *, ExistingFolderAnswer> buttons[] = {
        {"existingFolderSkipComplete", ExistingFolderAnswer::skipComplete},
        {"existingFolderReplaceAll", ExistingFolderAnswer::replaceAll},
        {"existingFolderSkipExisting", ExistingFolderAnswer::skipAnyExisting},
        {"existingFolderCancel", ExistingFolderAnswer::cancel},
    };
    for (const auto &[objectName, expected] : buttons) {
        ExistingFolderPrompt prompt;
        auto answer = std::make_shared<std::optional<ExistingFolderAnswer>>();
        waitForAnswer(&prompt, QStringLiteral("Pasta"), {1, 1, 1}, answer);
        QmlViewHarness harness;
        QQuickItem *card = harness.loadItem(QStringLiteral("ExistingFolderQuestion"),
                                            {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&prompt)}});
        ASSERT_NE(card, nullptr) << harness.warningText().toStdString();
        auto *button = card->findChild<QQuickItem *>(QString::fromLatin1(objectName));
        ASSERT_NE(button, nullptr) << objectName;
        clickItem(*harness.window(), *button);
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); })) << objectName;
        EXPECT_EQ(**answer, expected) << objectName;
    }
}

}
}
