#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// What the transfer rows and the history reach outside the window: showing a
// local item in the file manager, opening a web page, and the clipboard. The
// defaults use the desktop; tests put recorders in their place.
struct TransferDesktop {
    // False when neither the item nor its folder exists any more.
    std::function<bool(const QString &path)> reveal;
    // Only https pages are opened: a link text comes from Drive's answers and is
    // never handed to the desktop with another scheme.
    std::function<void(const QUrl &url)> openWebPage;
    std::function<void(const QUrl &folder)> openFolder;
    std::function<void(const QString &text)> copyText;

    static TransferDesktop system();
};

// Whether a link text may be opened in the browser: an https URL with a host.
bool isOpenableWebLink(const QString &text);
