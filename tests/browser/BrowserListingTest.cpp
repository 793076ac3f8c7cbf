/*
 * Checks how a Drive listing becomes the rows on screen. The first tests call the BrowserListing
 * functions directly with handmade files and cover text and type filters, the three orders and the
 * count text. The later ones put a BrowserFileModel between a source list and a selection: a
 * change to the source or to a filter rebuilds or trims the visible rows, and the selection
 * shrinks with them. Signal counts tell a full reset from an in-place removal or a repaint, which
 * the resulting rows alone would not show.
 */
#include "browser/BrowserFileModel.h"
#include "browser/BrowserListing.h"
#include "browser/BrowserSelection.h"
#include "drive/DriveFileListModel.h"

#include "LargeListingFixture.h"

#include "SignalCount.h"

#include <gtest/gtest.h>

namespace {

// Named apart from the window's own SortOrder: test files share one unity batch.
using ListingOrder = BrowserListing::SortOrder;
using BrowserListing::ViewState;

// Size and time are optional text, so a test can leave them out or pass something that is not a
// number.
DriveFile item(const QString &id, const QString &name, const QString &mime = QStringLiteral("text/plain"),
               std::optional<QString> size = std::nullopt, std::optional<QString> modified = std::nullopt)
{
    DriveFile file;
    file.id = id;
    file.name = name;
    file.mimeType = mime;
    file.size = std::move(size);
    file.modifiedTime = std::move(modified);
    return file;
}

const QString folderType = DriveFile::folderMimeType;

// Runs filter and order together and keeps only the names, so one comparison checks both which
// files remain and where they stand.
QStringList visibleNames(const QList<DriveFile> &listing, const ViewState &state)
{
    QStringList names;
    for (const DriveFile &file : BrowserListing::visibleFiles(listing, state))
        names.append(file.name);
    return names;
}

TEST(BrowserListing, TextFilterIgnoresCaseButKeepsAccents)
{
    struct Case {
        const char *name;
        const char *text;
        bool found;
    };
    // The search text is used untrimmed: a single space matches only names that contain one, while
    // an empty text matches any name. Case is folded, but "relatorio" does not find "relatório".
    const Case cases[] = {
        {"foto praia.jpg", "FOTO", true},
        {"Minhas Fotos", "FOTO", true},
        {"Relatorio Final", "relatorio", true},
        {"RELATORIO", "relatorio", true},
        {"relatório.pdf", "relatorio", false},
        {"relatório.pdf", "RELATÓRIO", true},
        // A precomposed ó and o + combining acute are the same text.
        {"relato\u0301rio.pdf", "relatório", true},
        {"relatório.pdf", "relato\u0301rio", true},
        // "relato" must not match the start of "ó" written in two code points.
        {"relato\u0301rio.pdf", "relato", false},
        {"semespaco.txt", " ", false},
        {"com espaco.txt", " ", true},
        {"qualquer", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserListing::nameContains(QString::fromUtf8(c.name), QString::fromUtf8(c.text)), c.found)
            << c.name << " / " << c.text;
}

TEST(BrowserListing, TypeFilterTable)
{
    struct Case {
        const char *mime;
        const char *filter;
        bool kept;
    };
    // MIME types are compared with case, so "Image/png" is not an image and "FOLDER" is not a
    // folder. "doc" spans PDF, Google and Office documents but leaves out plain text and forms. An
    // unknown filter such as "planilhas" hides nothing, just like "all".
    const Case cases[] = {
        {"application/pdf", "doc", true},
        {"application/vnd.google-apps.document", "doc", true},
        {"application/vnd.google-apps.spreadsheet", "doc", true},
        {"application/vnd.google-apps.presentation", "doc", true},
        {"application/msword", "doc", true},
        {"application/vnd.ms-excel", "doc", true},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "doc", true},
        {"text/plain", "doc", false},
        {"application/vnd.google-apps.form", "doc", false},
        {"application/vnd.google-apps.folder", "folder", true},
        {"application/vnd.google-apps.FOLDER", "folder", false},
        {"image/png", "image", true},
        {"Image/png", "image", false},
        {"video/mp4", "video", true},
        {"audio/mpeg", "audio", true},
        {"audio/mpeg", "video", false},
        {"text/plain", "all", true},
        {"text/plain", "planilhas", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BrowserListing::matchesType(QString::fromUtf8(c.mime), QString::fromUtf8(c.filter)), c.kept)
            << c.mime << " / " << c.filter;
}

TEST(BrowserListing, NameOrderPutsFoldersFirstAndComparesCodePoints)
{
    // Folders come first whatever their name, and case is ignored inside each group: "alpha"
    // precedes "Zeta", although a raw comparison would put the capital Z first.
    const QList<DriveFile> listing = {
        item("1", "b.txt"), item("2", "Zeta", folderType), item("3", "A.txt"), item("4", "alpha", folderType),
    };
    EXPECT_EQ(visibleNames(listing, {}), (QStringList{"alpha", "Zeta", "A.txt", "b.txt"}));

    // Not numeric, not localized: "item 10" before "item 9", "zebra" before
    // "éclair"; names equal after lower-casing keep the listing order. U+FF21 (a
    // BMP letter above the surrogates) sorts before a supplementary-plane letter.
    const QList<DriveFile> tricky = {
        item("a", "item 9"), item("b", "éclair"), item("c", "Foto"), item("d", "zebra"),
        item("e", "item 10"), item("f", "foto"), item("g", QString::fromUtf8("\U0001D400x")),
        item("h", QString::fromUtf8("\uFF41y")),
    };
    // The last two names would swap if UTF-16 units were compared: U+1D400 begins with the unit
    // D835, which is below FF41, although its code point is higher.
    EXPECT_EQ(visibleNames(tricky, {}), (QStringList{"Foto", "foto", "item 10", "item 9", "zebra", "éclair",
                                                      QString::fromUtf8("\uFF41y"), QString::fromUtf8("\U0001D400x")}));
}

TEST(BrowserListing, SizeOrderCountsUnreadableSizesAsZeroAndIsStable)
{
    // The sizes read as 200, 0, 10, 0, 0, -5 and 7. The missing one, "abc" and the twenty-digit
    // number, too large for 64 bits, all count as zero, while a sign is accepted.
    const QList<DriveFile> listing = {
        item("1", "duzentos", "text/plain", "200"), item("2", "sem", "text/plain"),
        item("3", "dez", "text/plain", "10"),       item("4", "abc", "text/plain", "abc"),
        item("5", "enorme", "text/plain", "99999999999999999999"), item("6", "negativo", "text/plain", "-5"),
        item("7", "mais", "text/plain", "+7"),
    };
    ViewState state;
    state.sortOrder = ListingOrder::size;
    // Ascending by number, so -5 comes first, and the three zeros stay in listing order: "sem",
    // "abc", "enorme".
    EXPECT_EQ(visibleNames(listing, state), (QStringList{"negativo", "sem", "abc", "enorme", "mais", "dez", "duzentos"}));
}

TEST(BrowserListing, DateOrderIsNewestFirstWithUndatedLast)
{
    // The undated file is listed first to show that it is really moved to the end. The two files
    // with equal times must keep their listing order.
    const QList<DriveFile> listing = {
        item("1", "sem data"),
        item("2", "antigo", "text/plain", std::nullopt, "2024-01-01T00:00:00.000Z"),
        item("3", "novo", "text/plain", std::nullopt, "2026-05-01T00:00:00.000Z"),
        item("4", "novo também", "text/plain", std::nullopt, "2026-05-01T00:00:00.000Z"),
    };
    ViewState state;
    state.sortOrder = ListingOrder::date;
    EXPECT_EQ(visibleNames(listing, state), (QStringList{"novo", "novo também", "antigo", "sem data"}));
}

TEST(BrowserListing, CountTextFilterPredicateAndRawOrders)
{
    // Zero gives no text at all instead of "0 itens", so a caller has to handle the empty
    // optional. Larger counts carry no thousands separator.
    EXPECT_EQ(BrowserListing::itemCountText(0), std::nullopt);
    EXPECT_EQ(BrowserListing::itemCountText(1), QStringLiteral("1 item"));
    EXPECT_EQ(BrowserListing::itemCountText(1250), QStringLiteral("1250 itens"));

    ViewState state;
    EXPECT_FALSE(BrowserListing::isFilterOrSortActive(state));
    // A search text alone does not count as an active filter; only a type filter or an order other
    // than name does.
    state.fileSearch = QStringLiteral("x");
    EXPECT_FALSE(BrowserListing::isFilterOrSortActive(state));
    state.sortOrder = ListingOrder::date;
    EXPECT_TRUE(BrowserListing::isFilterOrSortActive(state));
    // Back to the name order first, so that the type filter is the only thing left that can make
    // the state active.
    state.sortOrder = ListingOrder::name;
    state.fileTypeFilter = QStringLiteral("image");
    EXPECT_TRUE(BrowserListing::isFilterOrSortActive(state));

    EXPECT_EQ(BrowserListing::sortOrderFromRaw("size"), ListingOrder::size);
    // Raw names must match exactly. A wrong capital gives no value rather than a default order.
    EXPECT_EQ(BrowserListing::sortOrderFromRaw("Size"), std::nullopt);
}

// The model over the Drive client's list, as the window uses it.
class BrowserFileModelTest : public ::testing::Test
{
protected:
    // The model is handed pointers to the source and the selection. Being declared last, it is
    // destroyed first, so neither pointer outlives its object.
    DriveFileListModel source;
    BrowserSelection selection;
    BrowserFileModel model;

    void SetUp() override
    {
        model.setSelection(&selection);
        model.setSource(&source);
    }
};

TEST_F(BrowserFileModelTest, ALargeListingArrivesAsOneResetNotOneInsertPerItem)
{
    // Connected after SetUp has attached the source, so only signals caused by the steps below are
    // counted.
    const auto resets = kovi::test::countEmissions(&model, &QAbstractItemModel::modelReset);
    const auto inserts = kovi::test::countEmissions(&model, &QAbstractItemModel::rowsInserted);
    source.replace(kovi::test::largeListing(10000));
    EXPECT_EQ(*resets, 1);
    EXPECT_EQ(*inserts, 0);
    EXPECT_EQ(model.rowCount(), 10000);
    EXPECT_EQ(model.itemCountText(), QStringLiteral("10000 itens"));

    // Folders first, then names in order.
    const QList<DriveFile> &shown = model.visibleFiles();
    // Finds where the leading folders end. If no folder appears from that index on, all of them
    // stand before the files.
    const qsizetype firstFile = std::find_if(shown.begin(), shown.end(), [](const DriveFile &f) { return !f.isFolder(); })
                                - shown.begin();
    EXPECT_TRUE(std::none_of(shown.begin() + firstFile, shown.end(), [](const DriveFile &f) { return f.isFolder(); }));

    model.setFileTypeFilter(QStringLiteral("image"));
    // Two in total: one from the replace and one from the new filter, however many rows the filter
    // hides.
    EXPECT_EQ(*resets, 2);
    EXPECT_TRUE(std::all_of(model.visibleFiles().begin(), model.visibleFiles().end(),
                            [](const DriveFile &f) { return f.mimeType.startsWith("image/"); }));
    EXPECT_EQ(model.itemCountText(), QStringLiteral("10000 itens")) << "the count is of the listing, not the view";
}

TEST_F(BrowserFileModelTest, CountIsOfTheListingAndFiltersNarrowTheView)
{
    source.replace({item("1", "praia.jpg", "image/jpeg"), item("2", "notas.txt"), item("3", "Praia 2", folderType)});
    model.setFileSearch(QStringLiteral("notas"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.itemCountText(), QStringLiteral("3 itens"));
    EXPECT_EQ(model.data(model.index(0), BrowserFileModel::NameRole).toString(), QStringLiteral("notas.txt"));

    // Search and type filter add up: "praia" matches items 1 and 3 regardless of case, and the
    // folder filter then leaves only 3.
    model.setFileSearch(QStringLiteral("praia"));
    model.setFileTypeFilter(QStringLiteral("folder"));
    EXPECT_EQ(model.visibleIds(), QStringList{"3"});
    EXPECT_TRUE(model.isFilterOrSortActive());

    model.setSortOrderText(QStringLiteral("date"));
    // An unknown order name must leave the date order set just before it, not fall back to name.
    model.setSortOrderText(QStringLiteral("nada")); // ignored
    EXPECT_EQ(model.sortOrder(), ListingOrder::date);
    model.clearSearchAndFilters();
    EXPECT_EQ(model.fileSearch(), QString());
    EXPECT_EQ(model.fileTypeFilter(), QStringLiteral("all"));
    EXPECT_EQ(model.sortOrder(), ListingOrder::date) << "clearing keeps the order";
    EXPECT_EQ(model.rowCount(), 3);

    // An empty listing has no count text, the same result as itemCountText(0).
    source.replace({});
    EXPECT_EQ(model.itemCountText(), std::nullopt);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(BrowserFileModelTest, ItemsLeavingTheListingAreRemovedInPlace)
{
    source.replace({item("1", "a"), item("2", "b"), item("3", "c"), item("4", "d")});
    selection.toggleFileSelection(QStringLiteral("3"));
    selection.toggleFileSelection(QStringLiteral("1"));
    // Counting starts after the first replace, which would otherwise add its own reset.
    const auto resets = kovi::test::countEmissions(&model, &QAbstractItemModel::modelReset);
    const auto removed = kovi::test::countEmissions(&model, &QAbstractItemModel::rowsRemoved);
    source.removeIds({QStringLiteral("2"), QStringLiteral("3")});
    // A reset would invalidate the persistent indexes of an attached view, so removals have to
    // arrive as row removals.
    EXPECT_EQ(*resets, 0);
    // Items 2 and 3 sit next to each other in rows 1 and 2, so a single removal signal covers
    // both.
    EXPECT_EQ(*removed, 1);
    EXPECT_EQ(model.visibleIds(), (QStringList{"1", "4"}));
    EXPECT_EQ(model.itemCountText(), QStringLiteral("2 itens"));
    EXPECT_EQ(selection.selectedIds(), QSet<QString>{"1"}) << "a removed item leaves the selection";
}

TEST_F(BrowserFileModelTest, FilteringPrunesTheSelectionForGood)
{
    source.replace({item("1", "praia.jpg"), item("2", "notas.txt"), item("3", "praia2.jpg")});
    model.toggleSelectAll();
    EXPECT_EQ(selection.count(), 3);
    EXPECT_TRUE(model.allVisibleSelected());
    // Hides item 2, which also leaves the selection. The selection never holds a row the user
    // cannot see, so a later action cannot touch a hidden file.
    model.setFileSearch(QStringLiteral("praia"));
    EXPECT_EQ(selection.selectedIds(), (QSet<QString>{"1", "3"}));
    EXPECT_EQ(model.selectedVisibleFiles().size(), 2);
    model.setFileSearch(QString());
    EXPECT_EQ(selection.selectedIds(), (QSet<QString>{"1", "3"})) << "clearing the filter selects nothing again";
    // Measured against the rows now shown: item 2 is visible again but unselected, so two of three
    // are selected.
    EXPECT_FALSE(model.allVisibleSelected());
    EXPECT_EQ(BrowserSelection::countText(int(model.selectedVisibleFiles().size())), QStringLiteral("2 selecionados"));
}

TEST_F(BrowserFileModelTest, SelectionChangesRepaintTheSelectedRole)
{
    source.replace({item("1", "a"), item("2", "b"), item("3", "c")});
    std::vector<std::pair<int, int>> changed;
    // Stores the first and last row of each change signal, so the test sees how wide a repaint is
    // and not just that one happened.
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&changed](const QModelIndex &first, const QModelIndex &last) {
                         changed.emplace_back(first.row(), last.row());
                     });
    model.clickItem(QStringLiteral("2"), Qt::NoModifier);
    ASSERT_EQ(changed.size(), 1u);
    // Rows count from zero, so the item with id "2" is row 1.
    EXPECT_EQ(changed[0], std::make_pair(1, 1)) << "only the clicked row repaints";
    EXPECT_TRUE(model.data(model.index(1), BrowserFileModel::SelectedRole).toBool());
    // Shift extends the selection from the row clicked before, so item 2 stays selected and item 3
    // joins it.
    model.clickItem(QStringLiteral("3"), Qt::ShiftModifier);
    EXPECT_EQ(selection.selectedIds(), (QSet<QString>{"2", "3"}));
    EXPECT_TRUE(model.data(model.index(2), BrowserFileModel::SelectedRole).toBool());
}

}
