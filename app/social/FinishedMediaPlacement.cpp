/*
 * Gives a finished download its final name by one rename into the item's destination, and turns
 * each failure into a YtDlpError with Portuguese text for the user.
 */
#include "social/FinishedMediaPlacement.h"

#include "conflicts/FileNameRules.h"
#include "platform/PosixErrorText.h"
#include "platform/transferio/FileInstall.h"

#include <QFileInfo>

#include <cerrno>

namespace FinishedMediaPlacement {

QString existingFileMessage(const QString &name)
{
    return QStringLiteral("Arquivo já existe no destino: \"%1\".").arg(name);
}

YtDlpResult<QString> place(const QString &finished, const SocialDownloadItem &item)
{
    const QString name = item.customOutputName.value_or(QFileInfo(finished).fileName());
    // A custom name read back from the saved list is outside text too.
    if (!FileNameRules::isSingleFileName(name))
        return YtDlpError::downloadFailed(
            QStringLiteral("Nome de arquivo inválido para a pasta de destino: \"%1\".").arg(name));
    const QString target = FileNameRules::joined(item.destinationPath, name);
    // The rename itself decides whether the name is taken. A separate check beforehand could be
    // outdated by the time the file moves, so EEXIST is handled as the conflict and other errors
    // as a failed move.
    const int error = installByRename(finished, target, ExistingDestination::refuse);
    if (error == EEXIST)
        return YtDlpError::downloadFailed(existingFileMessage(name));
    if (error != 0)
        return YtDlpError::downloadFailed(
            QStringLiteral("Não foi possível mover o arquivo baixado para a pasta de destino: %1.")
                .arg(posixErrorText(error)));
    return target;
}

}
