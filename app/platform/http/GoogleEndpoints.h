#pragma once

#include <QString>
#include <QUrl>

// Every Google address the application talks to, in one place. Tests point them all
// at a loopback fake with `setOverride(forBase(...))` or the environment variable
// KOVI_GOOGLE_ENDPOINT_BASE (read on first use); a loopback http base also allows
// plain http to loopback hosts (UrlPolicy).
struct GoogleEndpoints
{
    QUrl authorization; // OAuth 2.0 authorisation page (opened in the browser)
    QUrl token;         // OAuth 2.0 token endpoint (code exchange, refresh)
    QUrl userInfo;      // who the signed-in user is
    QUrl driveApi;      // Drive API v3 root, without a trailing slash
    QUrl driveUpload;   // Drive API v3 upload root, without a trailing slash

    // The address of a Drive API path such as "files" or "files/ID/export".
    QUrl drive(const QString &path) const;
    QUrl upload(const QString &path) const;

    static GoogleEndpoints production();
    // All endpoints under one base, at the paths Google uses.
    static GoogleEndpoints forBase(const QUrl &base);

    static GoogleEndpoints current();
    static void setOverride(const GoogleEndpoints &endpoints);
    static void clearOverride();
};
