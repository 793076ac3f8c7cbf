#pragma once

#include "social/SocialDownloadItem.h"
#include "social/YtDlpError.h"

#include <QString>

// The last step of a media download: yt-dlp made the file in the item's hidden
// working folder, and here it takes its final name in the destination. yt-dlp
// never sees the destination or a chosen name (it would expand "$VAR" in them
// and rewrite their folders), so the final name is the item's custom name when
// it has one, else the name yt-dlp gave the file, and the move is one rename
// that never replaces anything: a file of that name already there stays as it
// is and the download fails saying so. Blocking: worker threads only.
namespace FinishedMediaPlacement {

// "Arquivo já existe no destino: "<name>"." — the conflict question's words,
// for a run that finds the name taken when it is about to place its file.
QString existingFileMessage(const QString &name);

// Moves `finished` into the item's destination under its final name; the
// final path, or the failure (nothing moved).
YtDlpResult<QString> place(const QString &finished, const SocialDownloadItem &item);

}
