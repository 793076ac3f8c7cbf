/*
 * Turns a platform, format or queue item into the texts, symbols and flags that the screen and its
 * rows show. The functions keep no state between calls; what was looked up elsewhere, such as
 * folders or a running repair, comes in as arguments. Tab labels, symbols and placeholders come
 * from one table, while the row rules branch on the status kind. isActive splits the queue between
 * the two lists, and the action words from menuEntries go back to SocialScreenModel::rowAction.
 */
#include "social/views/SocialScreenRules.h"

#include "foundation/AppFolders.h"
#include "social/SocialDownloadStatusGroups.h"

#include <QDir>

namespace SocialScreenRules {
namespace {

using Case = SocialDownloadStatus::Case;

struct PlatformLook {
    SocialPlatform platform;
    const char *tabLabel;
    const char *symbol;
    const char *placeholder;
};

// The accented texts are UTF-8 bytes, so they have to be read with fromUtf8. Row order matters
// only for the last one, which lookOf takes by index.
const PlatformLook looks[] = {
    {SocialPlatform::youtube, "YouTube", "play.rectangle.fill",
     "Cole um link do YouTube ou busque por nome..."},
    {SocialPlatform::instagram, "Instagram", "camera.fill",
     "Cole um link do Instagram (foto, vídeo, Reel)..."},
    {SocialPlatform::tiktok, "TikTok", "music.note.tv.fill", "Cole um link do TikTok..."},
    {SocialPlatform::twitter, "Twitter/X", "bird.fill", "Cole um link do Twitter/X..."},
    {SocialPlatform::search, "Buscar", "magnifyingglass", "Busque por nome, artista ou título..."},
    {SocialPlatform::other, "Web", "globe", "Cole qualquer link de mídia..."},
};

const PlatformLook &lookOf(SocialPlatform platform)
{
    for (const PlatformLook &look : looks) {
        if (look.platform == platform)
            return look;
    }
    // Index 5 is the `other` row, used for a platform the table lacks. A row added above it moves
    // it to 6, so this number has to move too.
    return looks[5];
}

}

const QList<SocialPlatform> &tabPlatforms()
{
    // `other` is left out, so a screen opened for it has titles and a placeholder but no matching
    // tab.
    static const QList<SocialPlatform> tabs{SocialPlatform::youtube, SocialPlatform::instagram, SocialPlatform::tiktok,
                                            SocialPlatform::twitter, SocialPlatform::search};
    return tabs;
}

QString tabLabel(SocialPlatform platform) { return QString::fromUtf8(lookOf(platform).tabLabel); }
QString platformSymbol(SocialPlatform platform) { return QString::fromUtf8(lookOf(platform).symbol); }
QString placeholder(SocialPlatform platform) { return QString::fromUtf8(lookOf(platform).placeholder); }

QString formatShortName(MediaFormat format)
{
    return format == MediaFormat::audioOnly ? QStringLiteral("MP3") : QStringLiteral("MP4");
}

QString headerTitle(SocialPlatform platform)
{
    if (platform == SocialPlatform::search)
        return QStringLiteral("Buscar e baixar");
    return QStringLiteral("Baixar de ") + SocialPlatforms::rawValue(platform);
}

QString linkFieldSymbol(SocialPlatform platform)
{
    return platform == SocialPlatform::search ? QStringLiteral("magnifyingglass") : QStringLiteral("link");
}

QString addButtonTitle(SocialPlatform platform, MediaFormat format)
{
    // Format is tested first: audio on the search tab gives “Baixar MP3”, not “Baixar resultado”.
    if (format == MediaFormat::audioOnly)
        return QStringLiteral("Baixar MP3");
    if (platform == SocialPlatform::search)
        return QStringLiteral("Baixar resultado");
    return QStringLiteral("Baixar ") + SocialPlatforms::rawValue(platform);
}

QString addButtonSymbol(MediaFormat format)
{
    return format == MediaFormat::audioOnly ? QStringLiteral("music.note") : QStringLiteral("arrow.down.circle.fill");
}

QString defaultDestination(SocialPlatform platform, MediaFormat format, const std::optional<QString> &chosenFolder,
                           const QString &downloadsRoot)
{
    if (chosenFolder && !chosenFolder->isEmpty())
        return *chosenFolder;
    return AppFolders::socialDownloadFolder(downloadsRoot, platform, format == MediaFormat::audioOnly);
}

QString abbreviatedPath(const QString &path, const QString &home)
{
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The slash is part of the test so that only whole folder names match: with home /home/u,
    // /home/u/Videos becomes ~/Videos while /home/user2 stays whole.
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString missingFolderNotice(const QString &missingFolder)
{
    // Cleaning drops a trailing slash, which would leave an empty last part: /media/disk/Videos/
    // gives “Videos”. For / itself the last part is still empty, and the whole path is shown.
    QString name = QDir::cleanPath(missingFolder).section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        name = missingFolder;
    return QStringLiteral("“") + name + QStringLiteral("” não está disponível agora. Usando a pasta padrão.");
}

QString toolsBannerTitle(bool ytDlpAvailable, MediaFormat format)
{
    // Tells which tool is missing, not whether one is: with yt-dlp present it names the converter,
    // so the text has meaning only while showsToolsBanner is true.
    if (!ytDlpAvailable)
        return QStringLiteral("Motor de mídia indisponível");
    if (format == MediaFormat::audioOnly)
        return QStringLiteral("Conversor MP3 indisponível");
    return QStringLiteral("Conversor de mídia indisponível");
}

QString engineRepairTitle(int candidates)
{
    if (candidates <= 0)
        return QStringLiteral("O motor de download precisa de reparo");
    if (candidates == 1)
        return QStringLiteral("1 download não terminou");
    return QString::number(candidates) + QStringLiteral(" downloads não terminaram");
}

std::optional<InstagramNotice> instagramNotice(bool browserSessionAllowed, bool hasBrowserCookies)
{
    // The order matters: cookies are of no use while the session is off, so off and no cookies
    // gives the settings notice. Session on without cookies asks for a login; with both there is
    // no notice.
    if (!browserSessionAllowed)
        return InstagramNotice{
            QStringLiteral("Sessão do navegador desligada"),
            QStringLiteral("Com “Usar sessão do navegador” desligado, o app baixa do Instagram sem os cookies do seu "
                           "navegador, e o Instagram pode limitar ou recusar os downloads. Ative em Configurações > Geral."),
            QStringLiteral("Abrir Configurações"), InstagramNotice::Action::openSettings};
    if (!hasBrowserCookies)
        return InstagramNotice{
            QStringLiteral("Faça login no Instagram pelo navegador"),
            QStringLiteral("O app usa os cookies do seu navegador para baixar sem limitações de rate limit."),
            QStringLiteral("Abrir navegador"), InstagramNotice::Action::openInstagramSite};
    return std::nullopt;
}

// Decides which list an item is in. A kind not named here counts as finished, so a new running
// state has to be added or its rows appear among the finished ones.
bool isActive(Case kind)
{
    return kind == Case::queued || kind == Case::fetchingInfo || kind == Case::downloading
        || kind == Case::converting || kind == Case::paused;
}

bool invitesRepair(const SocialDownloadStatus &status)
{
    // Recognised by wording: the failure text must contain this phrase, in any letter case.
    // Rewording the message where it is written would take the repair entry out of the menu.
    return status.kind == Case::failed
        && status.message.contains(QStringLiteral("reparar e tentar de novo"), Qt::CaseInsensitive);
}

Badge badge(const SocialDownloadItem &item)
{
    switch (item.status.kind) {
    case Case::queued:
        return {QStringLiteral("clock"), QStringLiteral("Na fila"), QStringLiteral("textTertiary")};
    case Case::fetchingInfo:
        return {{}, QStringLiteral("Buscando..."), QStringLiteral("textTertiary"), false, true, {}};
    case Case::downloading:
        // Truncated toward zero: 0.999 is 99%, never a rounded 100%.
        return {{}, QString::number(static_cast<long long>(item.progress * 100)) + QLatin1Char('%'),
                QStringLiteral("accentSoft")};
    case Case::converting:
        return {QStringLiteral("waveform"), QStringLiteral("Convertendo"), QStringLiteral("warning")};
    case Case::completed:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Concluído"), QStringLiteral("success")};
    case Case::cancelled:
        return {QStringLiteral("minus.circle.fill"), QStringLiteral("Cancelado"), QStringLiteral("textTertiary")};
    case Case::paused:
        return {QStringLiteral("pause.circle.fill"), QStringLiteral("Pausado"), QStringLiteral("warning")};
    case Case::failed:
        return {QStringLiteral("xmark.circle.fill"), QStringLiteral("Erro"), QStringLiteral("danger"), true, false,
                item.status.message};
    }
    return {};
}

MetaLine metaLine(const SocialDownloadItem &item)
{
    MetaLine line{SocialPlatforms::rawValue(item.platform), formatShortName(item.format), {}, {}};
    // The remaining time depends on the speed: with an empty speed both stay empty. Values left
    // over from an earlier run do not show on a paused item.
    if (item.status.kind == Case::downloading && !item.speed.isEmpty()) {
        line.speed = item.speed;
        line.eta = item.eta;
    }
    return line;
}

QString statusLine(const SocialDownloadItem &item)
{
    if (item.status.kind == Case::paused)
        return QStringLiteral("Pausado · ao retomar, começa do zero");
    if (item.status.kind == Case::failed)
        return item.status.message;
    return {};
}

bool showsProgressBar(Case kind)
{
    return kind == Case::downloading || kind == Case::converting || kind == Case::paused;
}

bool showsPauseResume(Case kind)
{
    // Converting has no pause here. The menu decides through isPausable instead, so the two rules
    // have to be kept in step.
    return kind == Case::queued || kind == Case::fetchingInfo || kind == Case::downloading || kind == Case::paused;
}

// Entries keep the order in which they are appended. A failed item whose message invites a repair
// has copyLink first, then repair, retry and report; without that phrase in the message, repair
// drops out and the rest stay.
QList<MenuEntry> menuEntries(const SocialDownloadItem &item, bool isRepairingEngine)
{
    const Case kind = item.status.kind;
    QList<MenuEntry> entries;
    entries.append({QStringLiteral("copyLink"), QStringLiteral("Copiar link original"), QStringLiteral("doc.on.doc")});
    if (kind == Case::completed)
        entries.append({QStringLiteral("reveal"), QStringLiteral("Mostrar no gerenciador de arquivos"),
                        QStringLiteral("folder")});
    // The entry stays during a running repair, with its last value false instead of true, rather
    // than leaving the menu.
    if (invitesRepair(item.status))
        entries.append({QStringLiteral("repair"), QStringLiteral("Reparar e tentar de novo"),
                        QStringLiteral("wrench.and.screwdriver"), !isRepairingEngine});
    if (SocialStatusGroups::isPausable(kind))
        entries.append({QStringLiteral("pause"), QStringLiteral("Pausar download"), QStringLiteral("pause.fill")});
    else if (kind == Case::paused)
        entries.append({QStringLiteral("resume"), QStringLiteral("Retomar download"), QStringLiteral("play.fill")});
    // Queued and paused items get no restart: the first has not begun, and resuming the second
    // starts from zero anyway. A completed item gets none either.
    if (kind == Case::fetchingInfo || kind == Case::downloading || kind == Case::converting
        || kind == Case::cancelled || kind == Case::failed)
        entries.append({QStringLiteral("retry"), QStringLiteral("Reiniciar download"), QStringLiteral("arrow.clockwise")});
    if (kind == Case::failed)
        entries.append({QStringLiteral("report"), QStringLiteral("Reportar problema…"),
                        QStringLiteral("exclamationmark.bubble")});
    // The queue cancels only what has not ended and is not converting (a state
    // its runs never enter); the menu offers no cancel it would refuse.
    if (SocialStatusGroups::isCancellable(kind))
        entries.append({QStringLiteral("cancel"), QStringLiteral("Cancelar download"), QStringLiteral("xmark"), true,
                        true});
    return entries;
}

}
