// The single-conflict sheet over a real coordinator with a transfer waiting:
// one picture per statement (written to <build>/screenshots), and the answers
// given by clicks and keys on the real QML.
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;
using kovi::test::waitUntil;

namespace {

// Starts a request that only an answer can end, as no stop token is passed. The result goes into
// shared storage that the suspended coroutine keeps alive.
QCoro::Task<void> waitForAnswer(ConflictCoordinator *coordinator, ConflictInfo info,
                                std::shared_ptr<std::optional<ConflictResolution>> answer)
{
    *answer = co_await coordinator->requestResolution(std::move(info), QUuid::createUuid());
}

// A plain struct, not a test fixture class, so that one test can build several in turn, each with
// its own coordinator, settings and waiting request. Nothing such as a session default carries
// over from one to the next.
struct SheetFixture {
    // The request starts in the body, when the members it uses are already built. The conflict is
    // a copy and gets a fresh id, so the caller's object stays unchanged.
    explicit SheetFixture(ConflictInfo info)
    {
        info.id = QUuid::createUuid();
        waitForAnswer(&coordinator, std::move(info), answer);
    }

    // Hands the QML a pointer to this fixture's model, so the fixture must outlive the harness:
    // the tests declare the harness second and it is destroyed first. The result can be null when
    // loading fails, which callers check.
    QQuickItem *load(QmlViewHarness &harness)
    {
        return harness.loadItem(QStringLiteral("ConflictResolutionSheet"),
                                {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(&model)}},
                                QSize(480, 540));
    }

    // What the window does once the coordinator takes the sheet down.
    void closeWhenGone()
    {
        // The check matters because closing the sheet over a conflict that still waits would
        // itself answer it with ignore.
        if (!coordinator.hasPendingConflict())
            model.sheetClosed();
    }

    // Each member depends on the one above it; reordering them would build the coordinator or the
    // model from an object that does not exist yet.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator coordinator{defaults};
    ConflictSheetModel model{coordinator};
    std::shared_ptr<std::optional<ConflictResolution>> answer = std::make_shared<std::optional<ConflictResolution>>();
};

// The match flag is derived from the two hashes, so a case cannot contradict itself. The
// modification time is fixed to keep the pictures the same from run to run.
ConflictInfo conflict(const QString &name, qint64 existingSize, qint64 incomingSize, const QString &existingHash,
                      const QString &incomingHash)
{
    ConflictInfo info;
    info.fileName = name;
    info.existingSize = existingSize;
    info.incomingSize = incomingSize;
    info.existingHash = existingHash;
    info.incomingHash = incomingHash;
    info.hashesMatch = hashesMatch(existingHash, incomingHash);
    info.existingModifiedAt = QDateTime(QDate(2026, 11, 2), QTime(9, 41));
    return info;
}

// A failed lookup is reported as a test failure and skips the click, instead of dereferencing
// null. The assertion returns from this helper only, so the test itself goes on.
void click(QmlViewHarness &harness, QQuickItem *item)
{
    ASSERT_NE(item, nullptr);
    kovi::test::clickItem(*harness.window(), *item);
}

TEST(ConflictSheetLook, EachStatement)
{
    const QString md5a = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
    const QString md5b = QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0");
    // One case for each statement: equal hashes, equal sizes with different hashes, different
    // sizes with no hashes, and neither sizes nor hashes known. The 9'000'000'000 bytes of the
    // third also exceed what 32 bits can hold, and its long name has to wrap.
    const std::pair<const char *, ConflictInfo> cases[] = {
        {"conflict-sheet-identical", conflict(QStringLiteral("Relatório anual.pdf"), 2'400'000, 2'400'000, md5a, md5a)},
        {"conflict-sheet-different-contents", conflict(QStringLiteral("Férias 2026.mp4"), 812'000'000, 812'000'000, md5a, md5b)},
        {"conflict-sheet-different-sizes",
         conflict(QStringLiteral("um nome de arquivo bem comprido que ocupa duas linhas na folha de conflito "
                                 "sem cortar nada de importante.zip"),
                  12'000, 9'000'000'000, QString(), QString())},
        {"conflict-sheet-exists", conflict(QStringLiteral("notas"), 0, 0, QString(), QString())},
    };
    for (const auto &[picture, info] : cases) {
        SheetFixture fixture(info);
        QmlViewHarness harness;
        QQuickItem *sheet = fixture.load(harness);
        ASSERT_NE(sheet, nullptr) << harness.warningText().toStdString();
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(picture)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        // Nothing was chosen, so closing is what answers the request; the wait then lets the
        // coroutine finish before its coordinator is destroyed.
        fixture.model.sheetClosed();
        ASSERT_TRUE(waitUntil([&] { return fixture.answer->has_value(); }));
    }
}

TEST(ConflictSheetLook, ClicksAndEscapeAnswer)
{
    {
        SheetFixture fixture(conflict(QStringLiteral("a.mp3"), 10, 20, QString(), QString()));
        QmlViewHarness harness;
        QQuickItem *sheet = fixture.load(harness);
        ASSERT_NE(sheet, nullptr) << harness.warningText().toStdString();
        harness.settle();
        // The box has to be ticked before the choice, because the choice itself sends the answer
        // and decides whether it becomes the session default.
        click(harness, sheet->findChild<QQuickItem *>(QStringLiteral("applyToAll")));
        EXPECT_TRUE(fixture.model.applyToAll());
        click(harness, sheet->findChild<QQuickItem *>(QStringLiteral("choiceRename")));
        fixture.closeWhenGone();
        ASSERT_TRUE(waitUntil([&] { return fixture.answer->has_value(); }));
        EXPECT_EQ(**fixture.answer, ConflictResolution::rename);
        EXPECT_EQ(fixture.coordinator.sessionDefault(), ConflictResolution::rename);
    }
    {
        SheetFixture fixture(conflict(QStringLiteral("a.mp3"), 10, 20, QString(), QString()));
        QmlViewHarness harness;
        QQuickItem *sheet = fixture.load(harness);
        ASSERT_NE(sheet, nullptr);
        fixture.model.setApplyToAll(true);
        // Key events go to the item with active focus, so without this the Escape might not reach
        // the sheet.
        sheet->forceActiveFocus();
        kovi::test::pressKey(*harness.window(), Qt::Key_Escape);
        fixture.closeWhenGone();
        ASSERT_TRUE(waitUntil([&] { return fixture.answer->has_value(); }));
        EXPECT_EQ(**fixture.answer, ConflictResolution::ignore);
        // Although the box was ticked, Escape answers for this conflict alone and leaves no
        // default behind.
        EXPECT_FALSE(fixture.coordinator.sessionDefault().has_value());
    }
}

}
