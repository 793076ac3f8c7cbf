#pragma once

#include "platform/PlatformError.h"
#include "platform/http/HttpHeadRejection.h"

#include <QString>

#include <cerrno>
#include <optional>

// The failure of one HTTP request: a URL-loading error code (UrlErrorCode in
// PlatformError.h), the errno of a failed local read or write (so that a full disk
// is recognisable), and a Portuguese text for the user. The text never contains the request's address: it may carry
// tokens, resource keys or a user's link.
struct HttpError
{
    qint64 code = UrlErrorCode::unknown;
    int posixErrno = 0;        // errno of a failed disk write or body read, else 0
    int curlCode = 0;          // the libcurl result behind the error, 0 when none
    QString message;           // Portuguese, for the user
    // Set when the response was refused at its head (code badServerResponse, or the
    // caller's own error's text); the body was not read.
    std::optional<HttpHeadRejection> headRejection;

    static HttpError make(qint64 code, int posixErrno = 0);
    static HttpError withMessage(qint64 code, const QString &message);
    static HttpError rejectedAtHead(HttpHeadRejection rejection);

    bool isCancellation() const { return code == UrlErrorCode::cancelled; }
    bool isDiskFull() const { return posixErrno == ENOSPC; }
    // The shared error form: a URL-loading error whose underlying error is the
    // POSIX error of the failed disk write or read, when there was one.
    PlatformError toPlatformError() const;
};

// The Portuguese text of a URL-loading error code, without any address.
QString urlErrorText(qint64 code);

// The one table from libcurl results to URL-loading error codes. `osErrno` is the
// errno libcurl saw on the socket (CURLINFO_OS_ERRNO); it tells "offline" apart
// from "the server refused".
qint64 urlErrorCodeForCurl(int curlCode, int osErrno);
