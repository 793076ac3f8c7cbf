/*
 * Maps the fields of a history entry to what a table cell shows: fixed labels, symbol names and
 * colours chosen by switches, and formatted size, duration, speed and date. The functions keep no
 * state and don't call each other; the size, duration and speed texts share one dash for a value
 * that is missing or unusable.
 */
#include "transfers/HistoryEntryTexts.h"

#include "browser/RelativeDateText.h"
#include "foundation/ByteCountText.h"

#include <cmath>

namespace HistoryEntryTexts {

namespace {

const QString dash = QStringLiteral("—");

}

// A social entry is labelled with its platform's raw value, the cloud kinds with fixed texts.
QString typeLabel(const EntryType &type)
{
    switch (type.kind) {
    case EntryType::Kind::social:
        return SocialPlatforms::rawValue(type.platform) + QStringLiteral(" · Social");
    case EntryType::Kind::driveDownload:
        return QStringLiteral("Drive · Download");
    case EntryType::Kind::dropboxDownload:
        return QStringLiteral("Dropbox · Download");
    case EntryType::Kind::oneDriveDownload:
        return QStringLiteral("OneDrive · Download");
    case EntryType::Kind::driveUpload:
        return QStringLiteral("Drive · Upload");
    }
    // Reached only by a kind without a case above. A new kind therefore needs its own label here,
    // while typeIconName and typeColor would treat it as a download.
    return {};
}

QString typeIconName(const EntryType &type)
{
    switch (type.kind) {
    case EntryType::Kind::social:
        switch (type.platform) {
        case SocialPlatform::youtube: return QStringLiteral("play.rectangle.fill");
        case SocialPlatform::instagram: return QStringLiteral("camera.fill");
        case SocialPlatform::tiktok: return QStringLiteral("music.note.tv.fill");
        case SocialPlatform::twitter: return QStringLiteral("bird.fill");
        case SocialPlatform::search: return QStringLiteral("magnifyingglass");
        case SocialPlatform::other: return QStringLiteral("globe");
        }
        // Catches a platform value outside the cases above; without it, control would fall through
        // into the upload arrow.
        return QStringLiteral("globe");
    case EntryType::Kind::driveUpload:
        return QStringLiteral("arrow.up.circle.fill");
    // The three cloud downloads share this arrow, as they share one colour in typeColor.
    default:
        return QStringLiteral("arrow.down.circle.fill");
    }
}

QString typeColor(const EntryType &type)
{
    switch (type.kind) {
    case EntryType::Kind::social:
        return QStringLiteral("#FF6B35");
    case EntryType::Kind::driveUpload:
        return QStringLiteral("#33C85A");
    default:
        return QStringLiteral("#9A85FF");
    }
}

QString statusLabel(EntryStatus status)
{
    switch (status) {
    case EntryStatus::completed: return QStringLiteral("Concluído");
    // The history filter calls this same outcome "Falhou", so this label can't be used as a filter
    // value.
    case EntryStatus::failed: return QStringLiteral("Erro");
    case EntryStatus::cancelled: return QStringLiteral("Cancelado");
    }
    return {};
}

QString statusIconName(EntryStatus status)
{
    switch (status) {
    case EntryStatus::completed: return QStringLiteral("checkmark.circle.fill");
    case EntryStatus::failed: return QStringLiteral("xmark.circle.fill");
    case EntryStatus::cancelled: return QStringLiteral("minus.circle.fill");
    }
    return {};
}

QString statusColor(EntryStatus status)
{
    switch (status) {
    case EntryStatus::completed: return QStringLiteral("#33C85A");
    case EntryStatus::failed: return QStringLiteral("#F24343");
    case EntryStatus::cancelled: return QStringLiteral("#85858D");
    }
    return {};
}

QString sizeText(const HistoryEntry &entry)
{
    // Only an absent size becomes the dash; a text that is present is shown unchanged, even an
    // empty one.
    return entry.size.value_or(dash);
}

QString durationText(std::optional<double> duration)
{
    // !(d > 0) also catches NaN; the upper bound keeps the minutes inside qint64.
    if (!duration || !(*duration > 0) || !std::isfinite(*duration) || *duration >= 5.0e20)
        return dash;
    const double seconds = *duration;
    if (seconds < 60)
        return QString::number(qint64(std::trunc(seconds))) + QLatin1Char('s');
    const qint64 minutes = qint64(std::trunc(seconds / 60));
    // The remainder comes from the same untruncated seconds: 125.7 gives 2 minutes and a rest of
    // 5.7, shown as "2m 5s".
    const qint64 rest = qint64(std::trunc(std::fmod(seconds, 60)));
    return QStringLiteral("%1m %2s").arg(minutes).arg(rest);
}

QString speedText(std::optional<qint64> averageSpeedBPS)
{
    // Zero and negative speeds count as missing too.
    if (!averageSpeedBPS || *averageSpeedBPS < 1)
        return dash;
    return ByteCountText::fileStyle(*averageSpeedBPS) + QStringLiteral("/s");
}

QString dateText(const QDateTime &date, const QDateTime &reference)
{
    return relativeDateText(date, reference);
}

}
