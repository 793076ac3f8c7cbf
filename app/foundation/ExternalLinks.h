#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The outside links that screens open. Each is parsed once, on first use, and
// kept for the process; all may be read from any thread.
namespace ExternalLinks {

// The maker's web site. A placeholder until the product has its own: the pages'
// paths are fixed, only this value changes.
inline constexpr const char *websiteBase = "https://kovi-radurevava.example";
inline constexpr const char *chromeWebStoreItemBase = "https://chromewebstore.google.com/detail/";

// The browser extension's identifier; this build has none, so no store page.
inline constexpr const char *chromeExtensionID = "";

const QUrl &googleCredentialsHelpURL(); // <site>/credenciais-google
const QUrl &termsURL();                 // <site>/terms
const QUrl &privacyURL();               // <site>/privacy
// The support address of the configuration (AppConfig "SupportAddress"), read
// afresh; nothing when none is configured or the value is not an address, and
// then no screen offers to write to support.
std::optional<QString> supportAddress();
std::optional<QUrl> supportMailURL(); // mailto:<support address>

// The store page of the extension `identifier`: exactly 32 letters from "a" to
// "p" (the alphabet of extension identifiers), else nothing.
std::optional<QUrl> chromeWebStoreURL(const QString &identifier);

}
