/*
 * Turns a task's state into the symbol, wording and colour of its badge in two steps. badgeStateOf
 * folds the separate download and upload states into one private enum, and badgeFor picks the look
 * for it, so both kinds of transfer share a single table. The percentage of a running transfer
 * comes from percentText, which relies on wholePercent to turn away values that cannot be cast.
 */
#include "transfers/TransferStatusBadge.h"

#include <cmath>

namespace {

enum class BadgeState { waiting, transferring, paused, done, skipped, cancelled, failed };

// Callers pass progress and message whatever the state; progress is used only while transferring,
// and the message only for a failure.
TransferStatusBadge badgeFor(BadgeState state, double progress, const QString &failureMessage)
{
    switch (state) {
    case BadgeState::waiting:
        return {QStringLiteral("clock"), QStringLiteral("Aguardando"), QStringLiteral("#85858D"), {}};
    case BadgeState::transferring:
        return {{}, percentText(progress), QStringLiteral("#9A85FF"), {}};
    case BadgeState::paused:
        return {QStringLiteral("pause.circle.fill"), QStringLiteral("Pausado"), QStringLiteral("#FFB800"), {}};
    case BadgeState::done:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Concluído"), QStringLiteral("#33C85A"), {}};
    case BadgeState::skipped:
        return {QStringLiteral("minus.circle.fill"), QStringLiteral("Ignorado"), QStringLiteral("#85858D"), {}};
    case BadgeState::cancelled:
        return {QStringLiteral("minus.circle.fill"), QStringLiteral("Cancelado"), QStringLiteral("#85858D"), {}};
    case BadgeState::failed:
        return {QStringLiteral("xmark.circle.fill"), QStringLiteral("Erro"), QStringLiteral("#F24343"), failureMessage};
    }
    return {};
}

BadgeState badgeStateOf(DownloadTask::State state)
{
    switch (state) {
    case DownloadTask::State::waiting: return BadgeState::waiting;
    case DownloadTask::State::downloading: return BadgeState::transferring;
    case DownloadTask::State::paused: return BadgeState::paused;
    case DownloadTask::State::done: return BadgeState::done;
    case DownloadTask::State::skipped: return BadgeState::skipped;
    case DownloadTask::State::cancelled: return BadgeState::cancelled;
    case DownloadTask::State::failed: return BadgeState::failed;
    }
    // With no default case, compilers that check switches over enums can point out a state added
    // later. A value outside the enumerators shows as an error.
    return BadgeState::failed;
}

BadgeState badgeStateOf(UploadTask::State state)
{
    switch (state) {
    case UploadTask::State::waiting: return BadgeState::waiting;
    case UploadTask::State::uploading: return BadgeState::transferring;
    case UploadTask::State::paused: return BadgeState::paused;
    case UploadTask::State::done: return BadgeState::done;
    case UploadTask::State::skipped: return BadgeState::skipped;
    case UploadTask::State::cancelled: return BadgeState::cancelled;
    case UploadTask::State::failed: return BadgeState::failed;
    }
    return BadgeState::failed;
}

}

std::optional<qint64> wholePercent(double fraction)
{
    // The checks below look at the product, because a huge finite fraction can still overflow to
    // infinity when multiplied by 100.
    const double percent = fraction * 100.0;
    // 2^62 keeps the truncated value well inside qint64.
    if (!std::isfinite(percent) || std::fabs(percent) >= 4.611686018427388e18)
        return std::nullopt;
    // 0.459 gives 45, 1.5 gives 150 and -0.005 gives 0.
    return qint64(std::trunc(percent));
}

QString percentText(double fraction)
{
    const std::optional<qint64> percent = wholePercent(fraction);
    // Tests whether a value is present, not whether it is zero, so a fraction of 0 reads "0%".
    return percent ? QString::number(*percent) + QLatin1Char('%') : QStringLiteral("—");
}

TransferStatusBadge TransferStatusBadge::forDownload(const DownloadTask &task)
{
    return badgeFor(badgeStateOf(task.status.state), task.progress, task.status.failureMessage);
}

TransferStatusBadge TransferStatusBadge::forUpload(const UploadTask &task)
{
    return badgeFor(badgeStateOf(task.status.state), task.progress, task.status.failureMessage);
}
