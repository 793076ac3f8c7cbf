// The history section rendered with each filter and its empty states.
#include "TransferFixtures.h"

#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "transfers/HistoryViewModel.h"

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kovi::test;

namespace {

// Renders HistoryView over a HistoryViewModel filled with fixed entries, saves a screenshot of
// each case, and checks the table's header and that QML gave no warnings. entry() counts its dates
// back from this one moment, which is also the model's referenceDate, so relative dates in the
// pictures stay the same from run to run. headerTitles() reads the header from the rendered scene
// instead of asking the model. The second test goes the other way: it clicks a tab in the window
// and reads the result from the model.
const QDateTime reference(QDate(2026, 12, 16), QTime(17, 0), Qt::UTC);

// The date is given as minutes before the reference: 60 * 26 is 26 hours, which gives 15 December
// 15:00 UTC. Each call makes a new id, so two entries with equal fields still count as different
// ones.
HistoryEntry entry(const QString &name, EntryType type, EntryStatus status, qint64 minutesAgo,
                   std::optional<QString> size, std::optional<double> duration, std::optional<qint64> speed,
                   std::optional<QString> path = std::nullopt)
{
    HistoryEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    e.name = name;
    e.type = type;
    e.status = status;
    e.size = size;
    e.date = reference.addSecs(-60 * minutesAgo);
    e.duration = duration;
    e.averageSpeedBPS = speed;
    e.localPath = path;
    return e;
}

// In the order seen on screen, since headerTitles() sorts by horizontal position.
const QStringList columnTitles{QStringLiteral("Nome"),       QStringLiteral("Tamanho"), QStringLiteral("Duração"),
                               QStringLiteral("Velocidade"), QStringLiteral("Data"),    QStringLiteral("Status")};

// The titles the table's header row shows, left to right, when the header lies
// at the top of the table above the first row; nothing when it does not show.
QStringList headerTitles(QQuickWindow &window)
{
    QQuickItem *header = shownIn(window, QStringLiteral("historyHeader"));
    QQuickItem *table = shownIn(window, QStringLiteral("historyTable"));
    // Scene coordinates make the two items comparable whatever their parents are; an equal y means
    // that the header starts exactly at the table's top edge.
    if (!header || !table || header->mapToScene(QPointF()).y() != table->mapToScene(QPointF()).y())
        return {};
    QList<QQuickItem *> texts;
    // A std::function rather than a plain auto lambda, because the body has to call itself by
    // name. The text type is matched by class name, and isVisible() is also false when a parent is
    // hidden, so titles in a hidden branch are left out.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->inherits("QQuickText") && item->isVisible() && !item->property("text").toString().isEmpty())
            texts.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(header);
    // The walk yields tree order, which need not be the order on screen.
    std::sort(texts.begin(), texts.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
    });
    QStringList titles;
    for (QQuickItem *text : texts)
        titles.append(text->property("text").toString());
    // The row must start at or below the header's bottom edge, or the header would cover it. A
    // table without any row also gives an empty list, so callers may expect titles only when there
    // are entries to show.
    QQuickItem *firstRow = shownIn(window, QStringLiteral("historyRow"));
    if (!firstRow || firstRow->mapToScene(QPointF()).y() < header->mapToScene(QPointF(0, header->height())).y())
        return {};
    return titles;
}

}

TEST(HistoryViewLook, EachFilterAndTheEmptyStates)
{
    QTemporaryDir folder;
    const QString present = folder.filePath(QStringLiteral("relatorio-anual-2026.pdf"));
    // Opening for writing creates the file, so the first entry's path leads to something that
    // exists; the other five entries have no path.
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Chosen to strain the columns: a very long accented name, an entry with no size, duration or
    // speed, a speed of 0, and ages from 4 minutes to 9 days.
    const QList<HistoryEntry> entries{
        entry("relatorio-anual-2026.pdf", EntryType::driveDownload(), EntryStatus::completed, 4, "4,2 MB", 3.2,
              1'300'000, present),
        entry("Gravação da reunião de planejamento estratégico do segundo semestre.mp4", EntryType::driveUpload(),
              EntryStatus::completed, 50, "812 MB", 725.0, 1'120'000),
        entry("clipe-show.mp4", EntryType::social(SocialPlatform::youtube), EntryStatus::failed, 180, std::nullopt,
              std::nullopt, std::nullopt),
        entry("dados.zip", EntryType::dropboxDownload(), EntryStatus::cancelled, 60 * 26, "1,1 GB", 41.0, 27'000'000),
        entry("story.mp4", EntryType::social(SocialPlatform::instagram), EntryStatus::completed, 60 * 24 * 3, "9 MB",
              12.0, 750'000),
        entry("apresentacao.pptx", EntryType::driveUpload(), EntryStatus::failed, 60 * 24 * 9, "3 MB", 0.4, 0),
    };

    struct Case {
        const char *picture;
        const char *tab;
        const char *status;
        const char *search;
        bool hidden;
        bool empty;
    };
    // "history-no-result" comes out empty because the two uploads are completed and failed, while
    // the one cancelled entry is a Dropbox download. "RELATORIO" finds the report because case is
    // ignored and that file name has no accent.
    const Case cases[] = {
        {"history-all", "Todos", "Todos", "", false, false},
        {"history-all-1440x900", "Todos", "Todos", "", false, false},
        {"history-downloads", "Downloads", "Todos", "", false, false},
        {"history-uploads", "Uploads", "Todos", "", false, false},
        {"history-social", "Social", "Todos", "", false, false},
        {"history-failed", "Todos", "Falhou", "", false, false},
        {"history-search", "Todos", "Todos", "RELATORIO", false, false},
        {"history-no-result", "Uploads", "Cancelado", "", false, false},
        {"history-empty-hidden-uploads", "Todos", "Todos", "", true, true},
    };
    for (const Case &c : cases) {
        HistoryViewModel::Dependencies deps;
        // These models get no store, so the empty case passes a list with nothing in it instead of
        // leaving the field unset.
        if (!c.empty)
            deps.fixtureEntries = entries;
        else
            deps.fixtureEntries = QList<HistoryEntry>();
        deps.referenceDate = reference;
        deps.uploadsHidden = [hidden = c.hidden] { return hidden; };
        HistoryViewModel model(std::move(deps));
        model.setFilterTab(QString::fromUtf8(c.tab));
        model.setFilterStatus(QString::fromUtf8(c.status));
        model.setSearchText(QString::fromUtf8(c.search));

        // Declared after the model, so it is destroyed first and the view never outlives the
        // object it points to. A new harness for each case also keeps one case's warnings out of
        // the next.
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("HistoryView"),
                                            {{QStringLiteral("history"), QVariant::fromValue<QObject *>(&model)}},
                                            QString::fromLatin1(c.picture).endsWith(QLatin1String("1440x900"))
                                                ? QSize(1440, 900)
                                                : QSize(900, 600));
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle(100);
        harness.saveScreenshot(QString::fromLatin1(c.picture));
        // With no entry left there is no first row, and headerTitles() would return nothing.
        if (!model.filteredEntries().isEmpty()) {
            EXPECT_EQ(headerTitles(*harness.window()), columnTitles) << c.picture;
        }
        EXPECT_TRUE(harness.warnings().isEmpty()) << c.picture << harness.warningText().toStdString();
    }
}

TEST(HistoryViewLook, NarrowWindowScrollsTheTableAndTabsFilter)
{
    HistoryViewModel::Dependencies deps;
    deps.fixtureEntries = QList<HistoryEntry>{
        entry("a.pdf", EntryType::driveDownload(), EntryStatus::completed, 1, "1 MB", 2.0, 500'000),
        entry("b.pdf", EntryType::driveUpload(), EntryStatus::completed, 2, "2 MB", 2.0, 1'000'000)};
    deps.referenceDate = reference;
    HistoryViewModel model(std::move(deps));
    QmlViewHarness harness;
    QQuickItem *view = harness.loadItem(QStringLiteral("HistoryView"),
                                        {{QStringLiteral("history"), QVariant::fromValue<QObject *>(&model)}},
                                        QSize(620, 360));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle(100);
    harness.saveScreenshot(QStringLiteral("history-narrow"));
    // isVisible() ignores clipping, so a title scrolled out of the narrow window still counts and
    // all six are expected.
    EXPECT_EQ(headerTitles(*harness.window()), columnTitles);
    QQuickItem *table = itemInTree(view, QStringLiteral("historyTable"));
    ASSERT_NE(table, nullptr);
    // The window is 620 wide and the content at least 760: the columns keep their room and the
    // table scrolls instead of squeezing them.
    EXPECT_GE(table->property("contentWidth").toReal(), 760.0);

    QQuickItem *uploads = itemInTree(view, QStringLiteral("historyTab-Uploads"));
    ASSERT_NE(uploads, nullptr);
    // A click through the window tests the tab's own handler as well as the filter; of the two
    // entries only b.pdf is an upload.
    clickItem(*harness.window(), *uploads);
    EXPECT_EQ(model.filterTab(), QStringLiteral("Uploads"));
    EXPECT_EQ(model.filteredEntries().size(), 1);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
