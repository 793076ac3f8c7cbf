/*
 * Checks the single-conflict sheet's model in two parts: static rules that turn a ConflictInfo
 * into a statement, an icon and detail rows, and the live exchange with a real coordinator. In the
 * second part each request is a coroutine that waits while the model shows its conflict, and a
 * choice, a close or a stop request resumes it with a resolution. Several requests may wait at
 * once; the sheet shows one and moves on to the next. Tests imitate the window by reporting a
 * close only when no conflict is left.
 */
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/ConflictSheetModel.h"

#include "support/EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::waitUntil;
using R = ConflictResolution;

namespace {

// Sizes, hashes and time keep their defaults; tests that depend on them fill them in afterwards.
ConflictInfo conflictNamed(const QString &name)
{
    ConflictInfo info;
    info.id = QUuid::createUuid();
    info.fileName = name;
    return info;
}

// The stop token lets a test end the wait from outside, as a paused transfer does. The result is
// written through shared storage, so the Waiter may be copied or moved while the coroutine is
// suspended.
QCoro::Task<void> waitForAnswer(ConflictCoordinator *coordinator, ConflictInfo info, std::stop_token stop,
                                std::shared_ptr<std::optional<R>> answer)
{
    *answer = co_await coordinator->requestResolution(std::move(info), QUuid::createUuid(), std::move(stop));
}

// The sheet's model over a real coordinator, with transfers that wait for
// their answers as coroutines on the main thread.
class ConflictSheetModelTest : public ::testing::Test {
protected:
    // Copies of a stop source share one stop state, so stopping through the returned Waiter
    // reaches the token the coroutine was given.
    struct Waiter {
        std::stop_source stop;
        std::shared_ptr<std::optional<R>> answer = std::make_shared<std::optional<R>>();
    };

    // A QCoro task runs at once up to its first suspension, so the request has already been made
    // on return, and tests look at the model without waiting first. The task itself is dropped;
    // the answer pointer is the way to its result.
    Waiter ask(const QString &name)
    {
        Waiter waiter;
        waitForAnswer(&coordinator, conflictNamed(name), waiter.stop.get_token(), waiter.answer);
        return waiter;
    }

    // What the window does when the coordinator takes the sheet down.
    void windowClosesSheetWhenGone()
    {
        // With another conflict queued the sheet stays up for it. Closing then would answer that
        // next conflict with ignore though nobody had seen it.
        if (!coordinator.hasPendingConflict())
            model.sheetClosed();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator coordinator{defaults};
    ConflictSheetModel model{coordinator};
};

TEST(ConflictSheetRules, Statement)
{
    struct Case {
        qint64 existingSize;
        qint64 incomingSize;
        QString existingHash;
        QString incomingHash;
        bool match;
        QString text;
        QString tone;
    };
    // Hashes decide first when both are present. With one missing, sizes 10 and 99 are called
    // different, but 0 and 99 are not, because 0 means unknown. Equal sizes without hashes prove
    // nothing, so the last case only says that the file exists.
    const Case cases[] = {
        {10, 10, QStringLiteral("abc"), QStringLiteral("ABC"), true, QStringLiteral("Arquivos idênticos (mesmo conteúdo)"), QStringLiteral("success")},
        {10, 10, QStringLiteral("abc"), QStringLiteral("def"), false, QStringLiteral("Conteúdos diferentes"), QStringLiteral("warning")},
        {10, 99, QStringLiteral(""), QStringLiteral("def"), false, QStringLiteral("Tamanhos diferentes"), QStringLiteral("warning")},
        {0, 99, QStringLiteral(""), QStringLiteral(""), false, QStringLiteral("Arquivo já existe no destino"), QStringLiteral("warning")},
        {10, 10, QStringLiteral(""), QStringLiteral(""), false, QStringLiteral("Arquivo já existe no destino"), QStringLiteral("warning")},
    };
    for (const auto &c : cases) {
        ConflictInfo info = conflictNamed(QStringLiteral("a.txt"));
        info.existingSize = c.existingSize;
        info.incomingSize = c.incomingSize;
        info.existingHash = c.existingHash;
        info.incomingHash = c.incomingHash;
        info.hashesMatch = c.match;
        const auto statement = ConflictSheetModel::statementFor(info);
        EXPECT_EQ(statement.text, c.text);
        EXPECT_EQ(statement.tone, c.tone);
    }
}

TEST(ConflictSheetRules, FileIcon)
{
    // The last extension decides, in any letter case, so a.tar.mp3 is music. A name that is only a
    // leading dot and extension, one that ends in a dot and one without a dot all get the general
    // document icon.
    const std::pair<const char *, const char *> cases[] = {
        {"Filme.MKV", "film.fill"},   {"a.tar.mp3", "music.note"}, {"x.webp", "photo.fill"},
        {"pasta/a.7z", "archivebox.fill"}, {"rel.pdf", "doc.fill"},  {".mp4", "doc.fill"},
        {"file.", "doc.fill"},        {"sem extensao", "doc.fill"},
    };
    for (const auto &[name, icon] : cases)
        EXPECT_EQ(ConflictSheetModel::fileIconNameFor(QString::fromUtf8(name)), QString::fromLatin1(icon)) << name;
}

TEST(ConflictSheetRules, DetailRows)
{
    // The existing file can have three rows: size, modification time and hash. The 16-character
    // hash is cut to its first 12 plus an ellipsis, and the short one gets the ellipsis too. An
    // unknown size keeps its row with a word in place of the number.
    ConflictInfo info = conflictNamed(QStringLiteral("a.txt"));
    info.existingSize = 2'500'000;
    info.existingModifiedAt = QDateTime(QDate(2026, 3, 4), QTime(15, 30));
    info.existingHash = QStringLiteral("0123456789abcdef");
    info.incomingSize = 0;
    info.incomingHash = QStringLiteral("abc");
    const auto existing = ConflictSheetModel::existingDetailsFor(info);
    ASSERT_EQ(existing.size(), 3);
    EXPECT_EQ(existing[0], (ConflictSheetModel::Detail{QStringLiteral("Tamanho"), QStringLiteral("2,5 MB")}));
    EXPECT_EQ(existing[1].label, QStringLiteral("Modificado"));
    // Only the date is compared, which leaves the way the time is written open.
    EXPECT_TRUE(existing[1].value.contains(QStringLiteral("04/03/2026"))) << existing[1].value.toStdString();
    EXPECT_EQ(existing[2].value, QStringLiteral("0123456789ab\u2026"));
    const auto incoming = ConflictSheetModel::incomingDetailsFor(info);
    ASSERT_EQ(incoming.size(), 2);
    EXPECT_EQ(incoming[0].value, QStringLiteral("Desconhecido"));
    EXPECT_EQ(incoming[1].value, QStringLiteral("abc\u2026"));

    // A missing time or hash drops its whole row, so just the size row remains.
    info.existingModifiedAt.reset();
    info.existingHash.clear();
    EXPECT_EQ(ConflictSheetModel::existingDetailsFor(info).size(), 1);
}

TEST_F(ConflictSheetModelTest, EveryChoiceAnswersTheWaitingTransfer)
{
    // All rounds share one coordinator and model, so each also shows that the sheet works again
    // after an earlier answer. With the box unticked, no choice may leave a session default.
    for (const auto &[raw, expected] : {std::pair{"replace", R::replace}, std::pair{"ignore", R::ignore},
                                        std::pair{"rename", R::rename}}) {
        Waiter waiter = ask(QStringLiteral("a.pdf"));
        ASSERT_TRUE(model.isShown());
        EXPECT_EQ(model.fileName(), QStringLiteral("a.pdf"));
        model.choose(QString::fromLatin1(raw));
        EXPECT_FALSE(model.isShown());
        windowClosesSheetWhenGone();
        ASSERT_TRUE(waitUntil([&] { return waiter.answer->has_value(); })) << raw;
        EXPECT_EQ(**waiter.answer, expected);
        EXPECT_FALSE(coordinator.sessionDefault().has_value());
    }
}

TEST_F(ConflictSheetModelTest, ApplyToAllAnswersTheQueueAndClearsForTheNextOperation)
{
    // Both requests wait but only the first is on the sheet; with the box ticked, one choice
    // answers the two and becomes the session default.
    Waiter first = ask(QStringLiteral("a"));
    Waiter second = ask(QStringLiteral("b"));
    model.setApplyToAll(true);
    model.choose(QStringLiteral("rename"));
    windowClosesSheetWhenGone();
    ASSERT_TRUE(waitUntil([&] { return first.answer->has_value() && second.answer->has_value(); }));
    EXPECT_EQ(**first.answer, R::rename);
    EXPECT_EQ(**second.answer, R::rename);
    EXPECT_EQ(coordinator.sessionDefault(), R::rename);

    // Clears the default left by the first half, so that the following request is put to the user
    // again.
    coordinator.setSessionDefault(std::nullopt);
    Waiter third = ask(QStringLiteral("c"));
    EXPECT_FALSE(model.applyToAll());
    // Keep-and-close answers ignore for this one only, whatever the box shows.
    model.setApplyToAll(true);
    Waiter fourth = ask(QStringLiteral("d"));
    // Answers c with ignore, after which d takes its place on the sheet. Because d is pending, the
    // window step below does not close anything, and the ticked box neither answers d nor stays
    // ticked for it.
    model.keepExistingAndClose();
    windowClosesSheetWhenGone();
    ASSERT_TRUE(waitUntil([&] { return third.answer->has_value(); }));
    EXPECT_EQ(**third.answer, R::ignore);
    EXPECT_FALSE(fourth.answer->has_value());
    EXPECT_EQ(model.fileName(), QStringLiteral("d"));
    EXPECT_FALSE(model.applyToAll());
    // Ends the last request so that its coroutine finishes while the coordinator still exists.
    fourth.stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return fourth.answer->has_value(); }));
}

TEST_F(ConflictSheetModelTest, ClosingWithoutAChoiceIgnoresAndNonsenseChangesNothing)
{
    Waiter waiter = ask(QStringLiteral("a"));
    // Neither word is an accepted choice: ask is not an answer to a conflict, and names are
    // matched with their exact letter case, so Replace is not replace. The conflict stays open
    // after both.
    model.choose(QStringLiteral("ask"));
    model.choose(QStringLiteral("Replace"));
    EXPECT_TRUE(model.isShown());
    EXPECT_FALSE(waiter.answer->has_value());
    model.sheetClosed();
    ASSERT_TRUE(waitUntil([&] { return waiter.answer->has_value(); }));
    EXPECT_EQ(**waiter.answer, R::ignore);
    EXPECT_FALSE(model.isShown());
}

TEST_F(ConflictSheetModelTest, APausedTransferTakesItsSheetAway)
{
    Waiter waiter = ask(QStringLiteral("a"));
    int changes = 0;
    QObject::connect(&model, &ConflictSheetModel::conflictChanged, [&] { ++changes; });
    waiter.stop.request_stop();
    // Waits for both effects, the resumed transfer and the hidden sheet, without relying on which
    // comes first.
    ASSERT_TRUE(waitUntil([&] { return waiter.answer->has_value() && !model.isShown(); }));
    EXPECT_EQ(**waiter.answer, R::ignore);
    // At least one signal is required, since the window learns from it that the conflict went
    // away; the exact number is left open.
    EXPECT_GE(changes, 1);
    // The window's popup closes with the conflict and reports it.
    model.sheetClosed();
    EXPECT_FALSE(model.canAnswer());
    // A late click on the stale sheet changes nothing.
    model.choose(QStringLiteral("replace"));
    // A choice that found no conflict must not be kept as a pending one, where it could count for
    // a later request.
    EXPECT_FALSE(coordinator.pendingResolution().has_value());
}

}
