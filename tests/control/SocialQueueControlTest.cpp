/*
 * Checks how the social download queue is described to control clients and how it obeys their
 * commands. Items live in a local list that the control reads through a callback, while its pause,
 * resume and cancel callbacks only note their names in `calls`. The test first reads entries()
 * directly, then sends commands by id and compares both the "ok" of the reply and the recorded
 * calls.
 */
#include "control/ClaudeControlCommands.h"
#include "control/SocialQueueControl.h"
#include "support/AwaitTask.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using Case = SocialDownloadStatus::Case;

TEST(SocialQueueControl, DescribesItemsAndFollowsTheQueuesRulesThroughTheCommands)
{
    QList<SocialDownloadItem> items;
    QStringList calls;
    const auto add = [&](Case status, QString message = {}) {
        SocialDownloadItem item;
        item.title = QStringLiteral("Vídeo %1").arg(items.size());
        item.status = {status, std::move(message)};
        item.progress = 0.5;
        items.append(item);
        return item.id;
    };
    // The callbacks refer to `items` and `calls`, so items added later are seen by the next
    // command without building the control again.
    SocialQueueControl social({[&] { return items; },
                               [&](const QUuid &) { calls.append(QStringLiteral("pause")); },
                               [&](const QUuid &) { calls.append(QStringLiteral("resume")); },
                               [&](const QUuid &) { calls.append(QStringLiteral("cancel")); }});

    const std::pair<Case, const char *> words[] = {
        {Case::queued, "na fila"},       {Case::fetchingInfo, "buscando info..."}, {Case::downloading, "baixando"},
        {Case::converting, "convertendo"}, {Case::completed, "concluído"},         {Case::failed, "erro"},
        {Case::cancelled, "cancelado"},  {Case::paused, "pausado"}};
    for (const auto &[status, word] : words)
        EXPECT_EQ(SocialQueueControl::statusWord(status), QString::fromUtf8(word));

    const QUuid failed = add(Case::failed, QStringLiteral("Link inválido."));
    // add() stored a copy, so the path must be set on the element in the list.
    items.last().outputFilePath = QStringLiteral("/home/ana/Downloads/v.mp4");
    const QList<ControlledQueue::Entry> entries = social.entries();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject item = entries[0].item;
    EXPECT_EQ(item.value("id").toString(), ControlledQueueText::idText(failed));
    EXPECT_EQ(item.value("tipo").toString(), QStringLiteral("rede social"));
    EXPECT_EQ(item.value("progresso").toString(), QStringLiteral("50%"));
    EXPECT_EQ(item.value("erro").toString(), QStringLiteral("Link inválido."));
    EXPECT_EQ(item.value("arquivo").toString(), QStringLiteral("/home/ana/Downloads/v.mp4"));
    EXPECT_FALSE(item.contains("conta"));

    // Through the commands: a converting item neither pauses nor cancels a finished one.
    ClaudeControlCommands commands({nullptr, nullptr, &social, nullptr, nullptr, {}});
    // Without a reply this gives an empty object, whose missing "ok" reads as false.
    const auto run = [&](const char *command, const QUuid &id) {
        return kovi::test::awaitTask(
                   commands.reply({{"command", command}, {"id", id.toString(QUuid::WithoutBraces)}}))
            .value_or(QJsonObject{});
    };
    const QUuid converting = add(Case::converting);
    EXPECT_FALSE(run("pause", converting).value("ok").toBool());
    EXPECT_FALSE(run("cancel", failed).value("ok").toBool());
    // A refused pause may or may not have reached its callback, and both are accepted. A recorded
    // "cancel" would mean that the finished item had been acted on.
    EXPECT_TRUE(calls.isEmpty() || calls == QStringList{QStringLiteral("pause")}) << calls.join(',').toStdString();
    // Emptied so that the last comparison sees just what cancelling the downloading item causes.
    calls.clear();
    const QUuid downloading = add(Case::downloading);
    EXPECT_TRUE(run("cancel", downloading).value("ok").toBool());
    EXPECT_EQ(calls, QStringList{QStringLiteral("cancel")});
}

}
