#pragma once

#include "platform/PlatformError.h"
#include "platform/http/HttpRequest.h"

#include <QSet>
#include <QString>

#include <chrono>

// The one rule by which every paged Drive listing follows `nextPageToken`: a folder
// in the browser, a search, the shared-with-me view, the favourites, the shared
// drives, and the folders of a folder download, of a shared link and of a folder
// upload. A server may answer every page with a new token, or trickle one page out
// for days; the listing must still end, and end as a failure that says the list is
// incomplete, never as a shorter list taken for the whole.
//
// What callers may rely on:
//   - a token already followed in this listing stops it (repeatedToken);
//   - it stops (endless) once it holds 500,000 items and is told of another page
//     (no Drive folder holds more), once its pages came to 1 GiB (see Limits),
//     after 10,000 pages (a full folder takes 500 of 1,000 items), or after 100
//     empty pages in a row: far beyond real listings, and reached in bounded time
//     and memory;
//   - a page request lasts at most a few minutes in all, however steadily its
//     bytes trickle in; past that it fails as any request that ran out of time.
namespace DrivePaging {

struct Limits
{
    qsizetype items = 500'000;
    int pages = 10'000;
    int emptyPagesInARow = 100;
    std::chrono::milliseconds pageDeadline = std::chrono::minutes(3);
    // The bytes of the pages as received, which is what the listing keeps of them.
    // An item of a real folder takes well under 1 kB (its id, an ordinary name, its
    // type, size, dates, parents and thumbnail link, pretty-printed), so a folder
    // of 500,000 items comes to a few hundred megabytes; the item limit alone let
    // pages of 4,000-character names pass 4 GB of memory.
    qint64 bytes = qint64(1) << 30;
};

// The limits in force: the defaults above, or what a ScopedLimits set.
Limits currentLimits();

// Lowers the limits while it lives, so that tests reach them in a few requests.
// Made and dropped on the main thread, while no listing runs.
class ScopedLimits
{
public:
    explicit ScopedLimits(Limits limits);
    ~ScopedLimits();
    ScopedLimits(const ScopedLimits &) = delete;
    ScopedLimits &operator=(const ScopedLimits &) = delete;

private:
    Limits m_previous;
};

// What a listing does after a page that names a next one.
enum class Next { follow, repeatedToken, endless };

// The pages of one listing so far. The limits are those in force when it began.
class PageSequence
{
public:
    PageSequence();
    // After a page of `itemCount` items, received in `pageBytes` bytes, whose
    // `nextPageToken` is `nextToken`.
    Next afterPage(qsizetype itemCount, qint64 pageBytes, const QString &nextToken);
    bool wasFollowed(const QString &token) const { return m_followed.contains(token); }

private:
    Limits m_limits;
    QSet<QString> m_followed;
    qsizetype m_items = 0;
    qint64 m_bytes = 0;
    int m_pages = 0;
    int m_emptyInARow = 0;
};

// Gives a page request its whole-page deadline; its idle time-out stays.
void limitPageRequest(HttpRequest &request);

// The failure of a listing that was stopped as endless.
PlatformError endlessListingError();

}
