#pragma once

#include <QString>

// The one set of rules that takes private text out of what leaves the process
// or the screen. Three extents, each the one before plus more:
//   secrets        credentials (after their names: "password=", "x-api-key:",
//                  "Cookie:", "Authorization: Bearer", JSON fields) and
//                  key-like tokens, which go whole; a link keeps only its scheme
//                  and host ("https://host/…"). For the reports a user copies
//                  from the transfers panel, which show names and paths on
//                  purpose.
//   shared         every link of any scheme whole, e-mail addresses (accented
//                  or percent-encoded too), D-Bus addresses and every absolute
//                  or home-relative path. A path runs to the end of the quotes,
//                  brackets or parentheses it stands in, or else to the end of
//                  its line: file names hold blanks and commas, so no shorter
//                  end keeps them out. For every text the crash and error
//                  reporter keeps.
//   problemReport  also quoted names, which are mostly file and folder names.
// Pure functions of their text; any thread.
enum class RedactionExtent { secrets, shared, problemReport };

namespace TextRedaction {

// The text without what the extent removes. A credential's value becomes
// "[removido]" in the copied reports, which users read, and "<redacted>" in
// the reporter's texts; a link "<url>", a path "<path>", an address "<email>",
// a D-Bus address "<dbus>", a quoted name "<nome>". The whole text, uncut.
QString apply(const QString &text, RedactionExtent extent);

}
