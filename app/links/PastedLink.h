#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// How a pasted share link becomes URL components. Links copied from chats, mails
// and documents carry what a browser's address bar takes and encodes by itself:
// literal blanks and letters outside ASCII ("…/Relatório final 2026.pdf?dl=0").
// Every link reader (Drive, Dropbox, OneDrive) reads its text through here, so a
// link that opens in a browser is read alike by all of them. Pure; any thread.
namespace PastedLink {

enum class Scheme {
    required,         // a text without "://" is no link
    httpsWhenMissing, // "https://" is put in front of a text without "://"
};

// The text without blanks and line breaks at both ends, with every character of
// its path, query and fragment that a URL may not hold literally (blanks, controls,
// non-ASCII letters, `"<>\^`{|}`, a "%" that starts no escape, a second "#")
// percent-encoded as UTF-8; escapes already there stay as they are. The scheme
// and the host are left as typed, so a blank there still makes no link.
QString encoded(const QString &text);

// The encoded text as strictly parsed URL components; nothing when it does not
// parse.
std::optional<QUrl> components(const QString &text, Scheme scheme);

}
