#pragma once

#include "fakes/FakeDriveItem.h"

#include <functional>
#include <optional>
#include <string>

namespace fakes {

// The Drive v3 search language ("q") as far as the application uses it:
//   'ID' in parents ('root' names My Drive's top folder), trashed = false,
//   starred = true, sharedWithMe (= true),
//   name = / != / contains 'text', mimeType = / != 'type', fullText contains 'text',
//   appProperties has { key='k' and value='v' }, combined with and / or / not and
// parentheses. Text literals use single quotes with \' and \\ escapes.
using DriveItemPredicate = std::function<bool(const FakeDriveItem &)>;

// Nothing when the query does not parse (Drive answers 400 "Invalid Value").
std::optional<DriveItemPredicate> parseDriveQuery(const std::string &query);

}
