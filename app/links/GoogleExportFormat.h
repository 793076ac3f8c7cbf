#pragma once

#include <QString>

// The format a Google-native document is exported to when it is downloaded.
struct GoogleExportFormat {
    QString mimeType;
    QString fileExtension;
};

// Documents, spreadsheets, presentations and drawings have their own formats;
// every other Google-native type goes out as PDF.
GoogleExportFormat googleExportFormat(const QString &googleMimeType);

// True for MIME types of Google-native documents ("application/vnd.google-apps.").
bool isGoogleNativeMimeType(const QString &mimeType);
