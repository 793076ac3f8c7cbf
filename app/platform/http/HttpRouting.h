#pragma once

#include <QString>
#include <QStringList>

// Process-wide routing for tools and tests: libcurl's connect-to entries send the
// product's own https addresses to another server (a loopback fake) without
// changing the address, the Host header or the certificate's host-name check, and
// a certificate authority of their own (a PEM file) is trusted in place of the
// system's. A session whose config names its own CA file keeps it. Nothing here is
// set by the application itself; any thread may read or change it, and a change
// applies to requests that start afterwards.
namespace HttpRouting {

// "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (libcurl's CURLOPT_CONNECT_TO).
void setConnectTo(const QStringList &entries);
QStringList connectTo();
// Whether an entry has the four fields, a host to match and ports 1 to 65535.
bool isValidConnectToEntry(const QString &entry);

void setCertificateAuthorityFile(const QString &path);
QString certificateAuthorityFile();

}
