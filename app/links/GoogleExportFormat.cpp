#include "links/GoogleExportFormat.h"

GoogleExportFormat googleExportFormat(const QString &googleMimeType)
{
    if (googleMimeType == QLatin1String("application/vnd.google-apps.document"))
        return {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
                QStringLiteral("docx")};
    if (googleMimeType == QLatin1String("application/vnd.google-apps.spreadsheet"))
        return {QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"), QStringLiteral("xlsx")};
    if (googleMimeType == QLatin1String("application/vnd.google-apps.presentation"))
        return {QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation"),
                QStringLiteral("pptx")};
    if (googleMimeType == QLatin1String("application/vnd.google-apps.drawing"))
        return {QStringLiteral("image/svg+xml"), QStringLiteral("svg")};
    return {QStringLiteral("application/pdf"), QStringLiteral("pdf")};
}

bool isGoogleNativeMimeType(const QString &mimeType)
{
    return mimeType.startsWith(QLatin1String("application/vnd.google-apps."));
}
