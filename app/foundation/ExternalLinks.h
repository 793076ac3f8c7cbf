#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The outside links that screens open. Each is parsed once, on first use, and
// kept for the process; all may be read from any thread.
namespace ExternalLinks {

// The maker's web site and support address. Placeholders until the product
// has its own: the pages' paths are fixed, only these two values change.
inline constexpr const char *websiteBase = "https://kovi-radurevava.example";
inline constexpr const char *supportAddress = "suporte@kovi-radurevava.example";
inline constexpr const char *chromeWebStoreItemBase = "https://chromewebstore.google.com/detail/";

// The browser extension's identifier; this build has none, so no store page.
inline constexpr const char *chromeExtensionID = "";

const QUrl &googleCredentialsHelpURL(); // <site>/credenciais-google
const QUrl &termsURL();                 // <site>/terms
const QUrl &privacyURL();               // <site>/privacy
const QUrl &supportMailURL();           // mailto:<support address>
// The same support link, under the name the settings and the Claude card use.
const QUrl &supportURL();

// The store page of the extension `identifier`: exactly 32 letters from "a" to
// "p" (the alphabet of extension identifiers), else nothing.
std::optional<QUrl> chromeWebStoreURL(const QString &identifier);

}
