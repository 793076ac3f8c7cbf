#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

// What can still be read from a JSON object whose text no longer parses as a
// whole: a token another program's encoder allows (Python writes NaN and
// Infinity), a byte that is not UTF-8, a file cut short. Each member at the top
// level is read on its own, with the same strict rules as a whole file; a member
// that does not parse, or that is not followed by "," or "}" (it may have been
// cut), is left out. Text that does not begin as an object has no members.
namespace DamagedJson {

nlohmann::json readableMembers(const QByteArray &text);

}
