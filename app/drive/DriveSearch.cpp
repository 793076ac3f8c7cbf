// The Drive search of DriveService: the typing pause and the search listing.
#include "drive/DriveService.h"

#include "drive/DriveQueryText.h"
#include "foundation/concurrency/Sleeper.h"

#include <QMetaObject>

namespace {

// Only spaces and tabs count as blank here; a text of line breaks is searched.
QString withoutSpacesAtEnds(const QString &text)
{
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}

void DriveService::search(const QString &text)
{
    if (m_searchTask)
        m_searchTask->request_stop();
    setSearchQuery(text);
    if (withoutSpacesAtEnds(text).isEmpty()) {
        setIsSearching(false);
        // Back to the folder the search was made in, as the stack is when this runs.
        QMetaObject::invokeMethod(
            this, [this] { loadFolder(currentFolderId()); }, Qt::QueuedConnection);
        return;
    }
    setIsSearching(true);
    m_searchTask.emplace();
    runSearchAfterPause(QPointer<DriveService>(this), text, m_searchTask->get_token());
}

QCoro::Task<void> DriveService::runSearchAfterPause(QPointer<DriveService> self, QString text, std::stop_token stop)
{
    const bool paused = co_await Async::sleepFor(searchPause, stop);
    if (!paused || stop.stop_requested() || !self)
        co_return;
    co_await self->performSearch(text, stop);
}

QCoro::Task<void> DriveService::performSearch(QString text, std::stop_token stop)
{
    ViewListing listing = startViewListing(std::move(stop));
    const QString prepared = DriveQueryText::preparedSearchText(text);
    const bool inSharedWithMe = currentFolderId() == sharedWithMeFolderId;
    ListingFetch fetch = [this, prepared, inSharedWithMe](QString token, qint64 generation,
                                                          std::stop_token requests) {
        if (inSharedWithMe)
            return loadSharedWithMeFiles(token, generation, prepared, requests);
        return listFiles(DriveQueryText::nameContains(prepared), token, generation, requests);
    };
    co_await finishViewListing(std::move(listing), std::move(fetch), false);
}
