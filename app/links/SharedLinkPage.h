#pragma once

#include "links/OneDriveLink.h"

#include <QByteArrayView>
#include <QUrl>

// A share link that answers with a web page (a sign-in page, a notice) in place
// of the file. Hosts label such a page as HTML, or not at all; a page sent
// without a type, even as an attachment under the file's name, is told by how
// its body begins. Pure; any thread.
namespace SharedLinkPage {

// The head alone shows a page: an HTML type, not sent as an attachment.
bool headShowsPage(const SharedLinkHead &head);

// A successful answer that names no type and carries the file's beginning (200,
// or 206 from byte 0), for a file whose name (of "Content-Disposition", else the
// last segment of the link's address) is not a web page's (".htm", ".html"):
// only its first bytes can tell whether it is the file.
bool needsBodyStart(const QUrl &requested, const SharedLinkHead &head);

// Whether `start` begins as an HTML document: after an optional UTF-8 byte-order
// mark, blanks and comments, "<!DOCTYPE html", "<html", "<head" or "<body" in
// any letter case, followed by a blank, "/" or ">".
bool startsAsHtmlDocument(QByteArrayView start);

}
