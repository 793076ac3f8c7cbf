#pragma once

#include <QString>

#include <memory>

// The error value that crosses subsystem boundaries: the Linux stand-in for the
// platform's bridged error form (domain, code, description, underlying error).
// Every typed failure of the system converts to one, so that classification
// (cancellation, connectivity, disk full) and reporting read one shape.
struct PlatformError {
    QString domain;      // one of ErrorDomain below, or a subsystem's own domain
    qint64 code = 0;
    QString typeName;    // qualified type name, e.g. "KoviRadurevava.SegmentedRadurevaVaror"
    QString caseName;    // the enumeration case of a typed error, when there is one
    QString description; // the Portuguese text shown to the user
    std::shared_ptr<const PlatformError> underlying;
    bool isTaskCancellation = false; // the task runtime's own cancellation

    // Short type name: the last dot-separated part of typeName.
    QString shortTypeName() const;

    PlatformError withUnderlying(PlatformError inner) const;

    static PlatformError posix(int errnoValue, const QString &description = {});
    static PlatformError url(qint64 code, const QString &description);
    static PlatformError cancellation();
    // A case of one of the system's own typed errors: its type name is its domain.
    static PlatformError typed(const QString &typeName, const QString &caseName, qint64 code,
                               const QString &description);
};

namespace ErrorDomain {
inline const QString url = QStringLiteral("NSURLErrorDomain");
inline const QString posix = QStringLiteral("NSPOSIXErrorDomain");
inline const QString cocoa = QStringLiteral("NSCocoaErrorDomain");
}

// URL-loading error codes that callers classify.
namespace UrlErrorCode {
inline constexpr qint64 unknown = -1;
inline constexpr qint64 cancelled = -999;
inline constexpr qint64 badURL = -1000;
inline constexpr qint64 timedOut = -1001;
inline constexpr qint64 unsupportedURL = -1002;
inline constexpr qint64 cannotFindHost = -1003;
inline constexpr qint64 cannotConnectToHost = -1004;
inline constexpr qint64 networkConnectionLost = -1005;
inline constexpr qint64 dnsLookupFailed = -1006;
inline constexpr qint64 httpTooManyRedirects = -1007;
inline constexpr qint64 resourceUnavailable = -1008;
inline constexpr qint64 notConnectedToInternet = -1009;
inline constexpr qint64 badServerResponse = -1011;
inline constexpr qint64 userAuthenticationRequired = -1013;
inline constexpr qint64 cannotDecodeContentData = -1016;
inline constexpr qint64 cannotParseResponse = -1017;
inline constexpr qint64 internationalRoamingOff = -1018;
inline constexpr qint64 dataNotAllowed = -1020;
inline constexpr qint64 requestBodyStreamExhausted = -1021;
inline constexpr qint64 appTransportSecurityRequiresSecureConnection = -1022;
inline constexpr qint64 fileDoesNotExist = -1100;
inline constexpr qint64 noPermissionsToReadFile = -1102;
inline constexpr qint64 dataLengthExceedsMaximum = -1103;
inline constexpr qint64 secureConnectionFailed = -1200;
inline constexpr qint64 serverCertificateHasBadDate = -1201;
inline constexpr qint64 serverCertificateUntrusted = -1202;
inline constexpr qint64 serverCertificateHasUnknownRoot = -1203;
inline constexpr qint64 clientCertificateRejected = -1205;
inline constexpr qint64 cannotWriteToFile = -3003;
}

// File-system error codes of the general error domain that callers classify.
namespace CocoaErrorCode {
inline constexpr qint64 fileWriteOutOfSpace = 640;
}

// The case name a typed error family gives to "the destination has no room for
// the file", found before anything is written (the download engine's free-space
// check). One name, so that the reporter and the retry rules, which sit below
// the families, can tell it without knowing them.
namespace ErrorCaseName {
inline const QString insufficientDiskSpace = QStringLiteral("insufficientDiskSpace");
}

// True when the error, or the error under its underlying-error link at any depth,
// is POSIX error 28 (no space left on the device) or the general domain's error
// 640 (file write out of space).
bool isDiskFullError(const PlatformError &error);

// A disk-full error as above, or a typed error's own insufficientDiskSpace case:
// the disk must be freed before a retry can help.
bool needsMoreDiskSpace(const PlatformError &error);
