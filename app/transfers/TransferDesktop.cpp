/*
 * Supplies the real desktop actions as replaceable callbacks. Web links and folders are checked
 * inside the callbacks, so callers cannot skip the test; a refused URL does nothing and reports
 * nothing.
 */
#include "transfers/TransferDesktop.h"

#include "platform/FileManagerReveal.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

TransferDesktop TransferDesktop::system()
{
    TransferDesktop desktop;
    desktop.reveal = [](const QString &path) { return revealInFinder(std::optional<QString>(path)); };
    desktop.openWebPage = [](const QUrl &url) {
        if (isOpenableWebLink(url.toString()))
            QDesktopServices::openUrl(url);
    };
    desktop.openFolder = [](const QUrl &folder) {
        if (folder.isLocalFile())
            FileManagerReveal::openFolderWithXdgOpen(folder);
    };
    desktop.copyText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard()) {
            clipboard->clear();
            clipboard->setText(text);
        }
    };
    return desktop;
}

bool isOpenableWebLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}
