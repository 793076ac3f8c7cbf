/*
 * Decides from a Google MIME type whether an export can be asked for, and builds and recognises
 * the error for those that cannot.
 */
#include "downloads/manager/DownloadExportError.h"

#include <QSet>

namespace DownloadExportError {

bool hasGoogleExport(const QString &googleMimeType)
{
    static const QSet<QString> exportable = {
        QStringLiteral("application/vnd.google-apps.document"),
        QStringLiteral("application/vnd.google-apps.spreadsheet"),
        QStringLiteral("application/vnd.google-apps.presentation"),
        QStringLiteral("application/vnd.google-apps.drawing"),
        QStringLiteral("application/vnd.google-apps.jam"),
    };
    return exportable.contains(googleMimeType);
}

PlatformError notExportable(const QString &googleMimeType)
{
    // Keeps what follows the last dot: "application/vnd.google-apps.form" gives "form". Text that
    // ends in a dot gives nothing and is shown whole.
    QString kind = googleMimeType.section(QLatin1Char('.'), -1);
    if (kind.isEmpty())
        kind = googleMimeType;
    return PlatformError::typed(typeName, QStringLiteral("notExportable"), 0,
                                QStringLiteral("O Google Drive não permite exportar este tipo de item (%1).").arg(kind));
}

bool is(const PlatformError &error)
{
    return error.typeName == typeName;
}

}
