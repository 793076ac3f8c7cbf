#pragma once

#include <QString>

// The one set of rules that takes private text out of what leaves the process
// or the screen. Three extents, each the one before plus more:
//   secrets        credentials (after their names: "password=", "senha:",
//                  "x-api-key:", "Cookie:", "Authorization: Bearer", JSON
//                  fields), private keys and key-like tokens, which go whole; a
//                  link keeps only its scheme and host ("https://host/…"). For
//                  the reports a user copies from the transfers panel, which
//                  show names and paths on purpose.
//   shared         every link whole (of any scheme, a magnet, a host name with
//                  a path), machine addresses, e-mail addresses (accented,
//                  percent-encoded or at a bare host too), D-Bus addresses and
//                  every path: absolute, home-relative, under a variable's
//                  folder, percent-encoded, Windows', a relative one whose last
//                  part is a file name, and the file names yt-dlp and ffmpeg
//                  print. A path runs to the end of the quotes, brackets or
//                  parentheses it stands in, or else to the end of its line:
//                  file names hold blanks and commas, so no shorter end keeps
//                  them out. For every text the crash and error reporter keeps.
//   problemReport  also quoted names, which are mostly file and folder names.
// Words joined by a slash, versions, times and rates stay ("E/S", "HTTP/2",
// "1/3", "versão 2.1.3", "12:30", "1.5 MB/s").
// Pure functions of their text; any thread.
enum class RedactionExtent { secrets, shared, problemReport };

namespace TextRedaction {

// The text without what the extent removes. A credential's value becomes
// "[removido]" in the copied reports, which users read, and "<redacted>" in
// the reporter's texts; a link or a machine's address "<url>", a path
// "<path>", an e-mail address "<email>", a D-Bus address "<dbus>", a quoted
// name "<nome>". The whole text, uncut.
QString apply(const QString &text, RedactionExtent extent);

}
