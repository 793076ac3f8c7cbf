#pragma once

#include <QUrl>

// A resumable session address is a bearer capability: whoever holds it may write
// the file. It comes from a reply's Location header or from pending_transfers.json,
// and the file's bytes go only to an address on the configured Drive upload host:
// https, the same host and port as GoogleEndpoints' upload root (plain http only
// when that root is itself a loopback test server). Anything else is refused before
// a byte is sent, and the upload opens a new session instead.
namespace SessionUriPolicy {

bool isAcceptableSessionUri(const QUrl &url);

}
