#pragma once

#include "accounts/OAuthCallback.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The rules of the one HTTP request with which Google's redirect comes back to
// the loopback listener, and the two answers the browser may get. Pure functions:
// the listener (LoopbackRedirectListener) does the sockets.
namespace LoopbackRedirect {

// A request head may not grow beyond this before its blank line; it is read in
// pieces of at most readChunkBytes.
inline constexpr qsizetype maxHeadBytes = 65536;
inline constexpr qsizetype readChunkBytes = 8192;

enum class HeadState { incomplete, complete, tooLarge };
// Whether `buffer` holds a whole head: more than maxHeadBytes is too large; a
// head is complete when the bytes are valid UTF-8 (a character split between two
// reads is waited for) and hold a blank line.
HeadState headState(const QByteArray &buffer);

// The callback a request head carries, or nothing when it must be refused: the
// first line must be exactly three space-separated parts, "GET" and a target
// beginning with "/" (any path); the query must give `code` and `state`, or
// `error` (with an optional `state`); a denial without state, a state other than
// `expectedState`, or an empty expected state is refused too.
std::optional<OAuthCallback> parseRedirect(const QString &head, const QString &expectedState);

// The value of the first query item named exactly `name` in an encoded query;
// an item without a value, or with an empty one, counts as absent.
std::optional<QString> queryItemValue(const QString &name, const QString &encodedQuery);

// Whole responses, ready to send; the connection closes after each.
QByteArray completionResponse(const OAuthCallback &callback); // 200, text/html page
QByteArray badRequestResponse();                              // 400, plain-text refusal
QByteArray completionPage(const OAuthCallback &callback);     // the page alone

inline const QString refusalText = QStringLiteral("Resposta de autenticação não aceita.");

}
