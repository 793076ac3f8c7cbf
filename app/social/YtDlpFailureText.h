#pragma once

#include "foundation/SocialPlatform.h"

#include <QString>

#include <optional>

// yt-dlp says why it failed in English on its error output; the user reads one
// short Portuguese message instead. These pure functions choose it: families of
// phrases tried in a fixed order, the time-out messages, and the test by which
// the queue recognises YouTube's temporary refusal worth one automatic retry.
// Messages that the engine repair may fix carry the phrase of `repairSignal`.
namespace YtDlpFailureText {

inline const QString repairSignal = QStringLiteral("reparar e tentar de novo");
inline const QString genericMessage =
    QStringLiteral("Não foi possível baixar esse conteúdo. Verifique o link e tente novamente.");

QString classifyError(const QString &errorText, std::optional<SocialPlatform> platform);

// The message of a run stopped by its time limit: what the error text already
// says when it is classifiable, else that the run took longer than the limit.
QString timeoutMessage(const QString &errorText, std::optional<SocialPlatform> platform, qint64 limitSeconds,
                       bool isDownload);

// "3 minutos" from 120 s up, "1 segundo", else "N segundos".
QString durationText(qint64 seconds);

// True for a YouTube item whose failure is the temporary refusal of its media.
bool isYouTubeTemporaryRefusal(const QString &message, SocialPlatform platform);

// True when the message contains the repair signal, in any letter case.
bool carriesRepairSignal(const QString &message);

// True when yt-dlp could not read or decrypt a browser's cookies (missing or
// locked store, keyring refused): a run without browser cookies may work.
bool isBrowserCookieReadFailure(const QString &errorText);

}
