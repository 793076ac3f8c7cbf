#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// Every `kovi.*` setting the system stores, with its type, the value an absent
// or unusable entry reads as, and the range the controls offer. The key names
// are part of the file format (kovi-mcp reads `kovi.claude.controlEnabled`).
namespace SettingKeys {

// General and download settings (the settings window binds these).
inline const QString downloadFolder = QStringLiteral("kovi.downloadFolder");
inline const QString maxConcurrent = QStringLiteral("kovi.maxConcurrent");
inline const QString maxConcurrentUploads = QStringLiteral("kovi.maxConcurrentUploads");
inline const QString maxDownloadRetries = QStringLiteral("kovi.maxDownloadRetries");
inline const QString maxUploadRetries = QStringLiteral("kovi.maxUploadRetries");
inline const QString autoOpenFile = QStringLiteral("kovi.autoOpenFile");
inline const QString confirmTrash = QStringLiteral("kovi.confirmTrash");
inline const QString notificationsEnabled = QStringLiteral("kovi.notificationsEnabled");
inline const QString conflictResolutionDefault = QStringLiteral("kovi.conflictResolution.default");
inline const QString transferPreset = QStringLiteral("kovi.transferPreset");
inline const QString allowBrowserCookies = QStringLiteral("kovi.privacy.allowBrowserCookies");
inline const QString claudeControlEnabled = QStringLiteral("kovi.claude.controlEnabled");

// Main window, browser and first steps.
inline const QString viewMode = QStringLiteral("kovi.viewMode");
inline const QString iconScale = QStringLiteral("kovi.iconScale");
inline const QString onboardingCompleted = QStringLiteral("kovi.onboarding.completed");
inline const QString chromeExtensionInviteSeen = QStringLiteral("kovi.chromeExtension.inviteSeen");
inline const QString quickStartDismissed = QStringLiteral("kovi.quickStart.dismissed");
inline const QString quickStartFirstDownload = QStringLiteral("kovi.quickStart.firstDownload");
inline const QString quickStartOpenedTransfers = QStringLiteral("kovi.quickStart.openedTransfers");
inline const QString pendingFormat = QStringLiteral("kovi.pendingFormat");
inline const QString whatsNewLastSeenVersion = QStringLiteral("kovi.whatsNew.lastSeenVersion");

// Accounts and keychain.
inline const QString accounts = QStringLiteral("kovi.accounts");
inline const QString currentEmail = QStringLiteral("kovi.currentEmail");
inline const QString oauthScopeVersion = QStringLiteral("kovi.oauth.scopeVersion");
inline const QString keychainMigratedV3 = QStringLiteral("kovi.keychain.migrated.v3");
// Keys that begin with this were never written by this system; launch removes them.
inline const QString legacyKeychainCachePrefix = QStringLiteral("kovi.keychain.cache.");

// Managed media tools.
inline const QString toolsProvisionedBuild = QStringLiteral("kovi.tools.provisionedBuild");
inline const QString toolsVerificationV1 = QStringLiteral("kovi.tools.verification.v1");
inline const QString ytdlpLastUpdate = QStringLiteral("kovi.ytdlp.lastUpdate");

enum class Type { boolean, integer, real, text, data, date };

struct Setting {
    QString key;
    Type type;
    // The value an absent entry, or one of another type, reads as. Invalid for
    // settings that are simply absent until something stores them.
    QVariant defaultValue;
    // Numbers: the range of the controls. A whole number below `minimum` reads
    // as the default (the counts treat 0 as "not set"), one above `maximum` as
    // the maximum; a real number is pinned to the range.
    std::optional<double> minimum;
    std::optional<double> maximum;
    // Text with a fixed vocabulary: any other stored text reads as the default.
    QStringList allowedValues;
};

const std::vector<Setting> &all();

// The entry of `key`, or nothing for a key that is not a setting of the system.
const Setting *find(const QString &key);

}
