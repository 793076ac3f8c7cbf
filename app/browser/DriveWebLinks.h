#pragma once

#include "drive/DriveFile.h"

#include <QString>
#include <QUrl>

// Addresses of Drive items on the Drive web site. An item shared by link under
// Drive's resource-key rule opens only with its key, so the key goes along
// whenever the item has one; ids and keys are percent-encoded, so a crafted id
// cannot change the address's path or query.
namespace DriveWebLinks {

// The site's root, "https://drive.google.com"; tests point it elsewhere.
QUrl siteBase();
void setSiteBaseForTesting(const QUrl &base);

// "Copiar link": /drive/folders/<id> for a folder, /file/d/<id>/view otherwise.
QString itemLink(const DriveFile &file);
// The page opened when a file cannot be previewed: /open?id=<id>.
QUrl openPage(const DriveFile &file);

}
