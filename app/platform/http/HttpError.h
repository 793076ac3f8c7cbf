#pragma once

#include "platform/http/UrlErrorCode.h"

#include <QString>

#include <cerrno>

// The failure of one HTTP request: a URL-loading error code, the errno of a failed
// local read or write (so that a full disk is recognisable), and a Portuguese text
// for the user. The text never contains the request's address: it may carry
// tokens, resource keys or a user's link.
struct HttpError
{
    UrlErrorCode code = UrlErrorCode::unknown;
    int posixErrno = 0;        // errno of a failed disk write or body read, else 0
    int curlCode = 0;          // the libcurl result behind the error, 0 when none
    QString message;           // Portuguese, for the user

    static HttpError make(UrlErrorCode code, int posixErrno = 0);
    static HttpError withMessage(UrlErrorCode code, const QString &message);

    bool isCancellation() const { return code == UrlErrorCode::cancelled; }
    bool isDiskFull() const { return posixErrno == ENOSPC; }
    int rawCode() const { return static_cast<int>(code); }
};

// The Portuguese text of a URL-loading error code, without any address.
QString urlErrorText(UrlErrorCode code);

// The one table from libcurl results to URL-loading error codes. `osErrno` is the
// errno libcurl saw on the socket (CURLINFO_OS_ERRNO); it tells "offline" apart
// from "the server refused".
UrlErrorCode urlErrorCodeForCurl(int curlCode, int osErrno);
