#pragma once

// The URL-loading error codes that callers classify (connectivity checks, retry
// decisions, user texts). The numbers are the well-known negative codes of URL
// loading, so records and reports that carry them stay comparable.
enum class UrlErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    httpTooManyRedirects = -1007,
    resourceUnavailable = -1008,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    userAuthenticationRequired = -1013,
    cannotDecodeContentData = -1016,
    cannotParseResponse = -1017,
    requestBodyStreamExhausted = -1021,
    appTransportSecurityRequiresSecureConnection = -1022,
    fileDoesNotExist = -1100,
    noPermissionsToReadFile = -1102,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateHasBadDate = -1201,
    serverCertificateUntrusted = -1202,
    serverCertificateHasUnknownRoot = -1203,
    clientCertificateRejected = -1205,
    cannotWriteToFile = -3003,
};
