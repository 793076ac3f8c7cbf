#pragma once

#include "foundation/RecordJson.h"
#include "foundation/concurrency/RunOn.h"

#include <QByteArray>

#include <optional>

// Listing pages are read on a worker thread: a page of a thousand items takes a
// few milliseconds to parse, which the window should not wait for.
namespace DrivePageDecoding {

// The page a reply body holds, or nothing when it is not one.
template <typename Page>
QCoro::Task<std::optional<Page>> decode(QByteArray body)
{
    // Named: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    auto decodeOnWorker = [body = std::move(body)]() -> std::optional<Page> {
        try {
            return Page::decode(body);
        } catch (const RecordJson::DecodeError &) {
            return std::nullopt;
        }
    };
    std::optional<std::optional<Page>> decoded = co_await Async::runOnWorker(std::move(decodeOnWorker));
    co_return decoded ? std::move(*decoded) : std::nullopt;
}

}
