#pragma once

#include <QString>

#include <optional>

// The application's configuration values: the default Google OAuth client, the
// Google API key, the OneDrive web client id and the support address. None is
// ever committed; an empty value is a normal state (sign-in then asks for the
// user's own client; no support address is offered).
//
// Each call reads afresh, first found wins:
//   1. the environment: "KOVI_" and the key in upper snake case
//      (GoogleClientID -> KOVI_GOOGLE_CLIENT_ID, GoogleAPIKey -> KOVI_GOOGLE_API_KEY,
//      OneDriveAppID -> KOVI_ONE_DRIVE_APP_ID);
//   2. the JSON object in configFilePath() (same keys as the names below);
//   3. the values given when the application was built.
// A value that is missing, not text, or blank after trimming counts as absent
// and lets the next source answer; a usable value is returned untrimmed.
namespace AppConfig {

inline const QString googleClientIDKey = QStringLiteral("GoogleClientID");
inline const QString googleClientSecretKey = QStringLiteral("GoogleClientSecret");
inline const QString googleAPIKeyKey = QStringLiteral("GoogleAPIKey");
// The public client id that OneDrive's anonymous share lookup asks for.
inline const QString oneDriveAppIDKey = QStringLiteral("OneDriveAppID");
// The e-mail address of the maker's support; none by default.
inline const QString supportAddressKey = QStringLiteral("SupportAddress");

std::optional<QString> string(const QString &key);

// $XDG_CONFIG_HOME/KoviRadurevava/config.json. The application only reads it.
QString configFilePath();

// "GoogleClientID" -> "KOVI_GOOGLE_CLIENT_ID".
QString environmentVariableName(const QString &key);

}
