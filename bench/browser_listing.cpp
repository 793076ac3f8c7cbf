// How long the browser takes to publish a big folder, and to re-filter and re-sort
// it, for the project (BrowserFileModel: keys made once per item, one stable sort,
// one model reset) and its rival, Qt's stock QSortFilterProxyModel over the same
// Drive list (filter per row, keys made inside every comparison), side by side in
// one run. Each case is measured on the main thread with the folder's 10,000 and
// 50,000 items; the median of several runs is printed, then the ratio rival /
// project. Goal: under 8 ms per change at 10,000 items.
//
//   bench_browser_listing [runs]
#include "browser/BrowserFileModel.h"
#include "browser/BrowserListing.h"
#include "browser/BrowserSelection.h"
#include "drive/DriveFileListModel.h"

#include "../tests/browser/LargeListingFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The stock way: a proxy that filters and sorts through the roles of the list.
class RivalProxy : public QSortFilterProxyModel
{
public:
    QString search;
    QString type = QStringLiteral("all");

    // The proxy maps rows lazily: asking for the count makes it do the work, as a
    // view would at once.
    void refilter()
    {
        invalidate();
        (void)rowCount();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        const QString name = index.data(DriveFileListModel::NameRole).toString();
        if (!search.isEmpty() && !BrowserListing::nameContains(name, search))
            return false;
        return BrowserListing::matchesType(index.data(DriveFileListModel::MimeTypeRole).toString(), type);
    }
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        const bool leftFolder = left.data(DriveFileListModel::IsFolderRole).toBool();
        const bool rightFolder = right.data(DriveFileListModel::IsFolderRole).toBool();
        if (leftFolder != rightFolder)
            return leftFolder;
        const QString a = left.data(DriveFileListModel::NameRole).toString().toLower().normalized(QString::NormalizationForm_C);
        const QString b = right.data(DriveFileListModel::NameRole).toString().toLower().normalized(QString::NormalizationForm_C);
        return a.toStdU32String() < b.toStdU32String();
    }
};

double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void report(const char *what, int items, double project, double rival)
{
    std::printf("%-28s %6d items   project %8.2f ms   rival %8.2f ms   ratio %5.1fx\n", what, items, project, rival,
                project > 0 ? rival / project : 0.0);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    for (int items : {10000, 50000}) {
        const QList<DriveFile> listing = kovi::test::largeListing(items);

        DriveFileListModel projectSource;
        BrowserSelection selection;
        BrowserFileModel project;
        project.setSelection(&selection);
        project.setSource(&projectSource);

        DriveFileListModel rivalSource;
        RivalProxy rival;
        rival.setSourceModel(&rivalSource);
        rival.sort(0);

        const double projectPublish = medianMs(runs, [&] { projectSource.replace({}); }, [&] { projectSource.replace(listing); });
        const double rivalPublish = medianMs(
            runs, [&] { rivalSource.replace({}); (void)rival.rowCount(); },
            [&] { rivalSource.replace(listing); (void)rival.rowCount(); });
        report("new listing (name order)", items, projectPublish, rivalPublish);

        const double projectFilter = medianMs(
            runs, [&] { project.setFileSearch(QString()); }, [&] { project.setFileSearch(QStringLiteral("rel")); });
        const double rivalFilter = medianMs(
            runs, [&] { rival.search.clear(); rival.refilter(); },
            [&] { rival.search = QStringLiteral("rel"); rival.refilter(); });
        report("filter text \"rel\"", items, projectFilter, rivalFilter);
        project.setFileSearch(QString());
        rival.search.clear();
        rival.refilter();

        const double projectType = medianMs(
            runs, [&] { project.setFileTypeFilter(QStringLiteral("all")); },
            [&] { project.setFileTypeFilter(QStringLiteral("doc")); });
        const double rivalType = medianMs(
            runs, [&] { rival.type = QStringLiteral("all"); rival.refilter(); },
            [&] { rival.type = QStringLiteral("doc"); rival.refilter(); });
        report("type filter \"doc\"", items, projectType, rivalType);
    }
    return 0;
}
