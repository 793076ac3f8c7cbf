#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QString>

// A big folder as Drive would list it: folders and files of every type, names
// with accents, mixed case and numbers, sizes absent for folders and native
// documents, timestamps in Drive's form. Deterministic, so tests and benchmarks
// see the same listing every run.
namespace kovi::test {

inline QList<DriveFile> largeListing(int count = 10000)
{
    static const char *const kinds[] = {
        "application/vnd.google-apps.folder", "image/jpeg", "video/mp4", "audio/mpeg", "application/pdf",
        "application/vnd.google-apps.document", "text/plain", "application/vnd.ms-excel",
    };
    static const char *const words[] = {"Relatório", "foto", "Ébano", "zebra", "Orçamento", "ÁRVORE", "música", "Item"};
    QList<DriveFile> files;
    files.reserve(count);
    quint32 state = 2463534242u; // xorshift: fixed sequence, no global state
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < count; ++i) {
        const quint32 r = next();
        DriveFile file;
        file.id = QStringLiteral("id-%1").arg(i, 6, 10, QLatin1Char('0'));
        file.mimeType = QString::fromLatin1(kinds[r % 8]);
        file.name = QStringLiteral("%1 %2.%3").arg(QString::fromUtf8(words[(r >> 3) % 8])).arg(r % 5000).arg(i);
        if (!file.isFolder() && !file.mimeType.startsWith(QLatin1String("application/vnd.google-apps")))
            file.size = QString::number(qint64(r % 900000000));
        if ((r >> 7) % 10 != 0)
            file.modifiedTime = QStringLiteral("2026-%1-%2T10:%3:00.000Z")
                                    .arg(1 + (r >> 9) % 12, 2, 10, QLatin1Char('0'))
                                    .arg(1 + (r >> 13) % 28, 2, 10, QLatin1Char('0'))
                                    .arg((r >> 17) % 60, 2, 10, QLatin1Char('0'));
        file.parents = QStringList{QStringLiteral("pasta-grande")};
        files.append(std::move(file));
    }
    return files;
}

}
