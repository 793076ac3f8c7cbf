#pragma once

#include <QUrl>

// Which links that come from Drive data (thumbnail links, web links of items)
// the application fetches or hands to the desktop opener: https with a host, and
// plain http only to this computer while the loopback test servers are allowed
// (UrlPolicy). Never file:, data:, qrc:, smb: or any other scheme, so a crafted
// link cannot read local files into the image decoder or start another program.
namespace RemoteLinkPolicy {

bool isAllowed(const QUrl &url);

}
