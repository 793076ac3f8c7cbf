#pragma once

#include "social/SocialDownloadItem.h"

#include <QList>
#include <QString>

#include <optional>

// What the social downloads screen shows, as pure functions of the screen's
// state and of one queue item: tab and header texts, placeholders, the add
// button, the destination folder, the banner titles, and each row's badge,
// lines, controls and menu. The screen's view-model and the rows' list model
// draw from here only, so one table decides what every state looks like.
namespace SocialScreenRules {

// The five tabs, in order; `other` has none.
const QList<SocialPlatform> &tabPlatforms();

QString tabLabel(SocialPlatform platform);
// A symbol name of the icon table.
QString platformSymbol(SocialPlatform platform);
QString placeholder(SocialPlatform platform);
QString headerTitle(SocialPlatform platform);
QString linkFieldSymbol(SocialPlatform platform);
QString addButtonTitle(SocialPlatform platform, MediaFormat format);
QString addButtonSymbol(MediaFormat format);
// "MP4" / "MP3".
QString formatShortName(MediaFormat format);

// The folder a new download goes to: the chosen folder itself when there is one,
// else <root>/<platform folder>/<format folder> (names sanitized).
QString defaultDestination(SocialPlatform platform, MediaFormat format, const std::optional<QString> &chosenFolder,
                           const QString &downloadsRoot);

// `path` with the home folder written "~".
QString abbreviatedPath(const QString &path, const QString &home);

// "“Fotos” não está disponível agora. Usando a pasta padrão."
QString missingFolderNotice(const QString &missingFolder);

QString toolsBannerTitle(bool ytDlpAvailable, MediaFormat format);
QString engineRepairTitle(int candidates);

// The Instagram notice tells what Instagram downloads do with the browser's
// session as the setting "Usar sessão do navegador" stands: with it off, that no
// cookie is used and where to turn it on; with it on and no browser signed in
// (no cookie store found), where to sign in. Nothing to say while the session
// is used.
struct InstagramNotice {
    enum class Action { openSettings, openInstagramSite };
    QString title;
    QString detail;
    QString actionTitle;
    Action action = Action::openSettings;
};
std::optional<InstagramNotice> instagramNotice(bool browserSessionAllowed, bool hasBrowserCookies);

// Queued, fetching, downloading, converting or paused: "Em andamento".
bool isActive(SocialDownloadStatus::Case kind);
// Whether a failure's message invites the engine repair (any letter case).
bool invitesRepair(const SocialDownloadStatus &status);

// The status badge of a row. `capsule` is false only while fetching (a spinner
// and a plain caption); colours are theme role names.
struct Badge {
    QString symbol;
    QString caption;
    QString colorRole;
    bool capsule = true;
    bool spinner = false;
    QString help;
};
Badge badge(const SocialDownloadItem &item);

// "<platform> · MP4", then " · <speed>" and " · <eta>" only while downloading
// with those texts.
struct MetaLine {
    QString platformName;
    QString formatName;
    QString speed; // empty: not shown
    QString eta;   // empty: not shown
};
MetaLine metaLine(const SocialDownloadItem &item);

// The third line: the paused note or the failure message, else empty.
QString statusLine(const SocialDownloadItem &item);

bool showsProgressBar(SocialDownloadStatus::Case kind);
bool showsPauseResume(SocialDownloadStatus::Case kind);

// One entry of a row's actions menu, in menu order.
struct MenuEntry {
    QString action; // copyLink, reveal, repair, pause, resume, retry, report, cancel
    QString caption;
    QString symbol;
    bool enabled = true;
    bool destructive = false; // "Cancelar download", after a divider
};
QList<MenuEntry> menuEntries(const SocialDownloadItem &item, bool isRepairingEngine);

}
