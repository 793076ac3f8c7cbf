#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The local tree a folder upload mirrors: every regular file with the folder it
// sits in (relative to the chosen folder, "/"-joined, "" at the top) and every
// subfolder, sorted. Hidden items (a leading ".") are left out with everything in
// them, and so are symbolic links inside the tree; a link in the path of the
// chosen folder itself is followed. Items that cannot be read are skipped; a
// folder that cannot be walked gives two empty lists. Blocking: run it on a worker.
struct LocalFolderContents {
    struct File {
        QString path;
        QString relDir;
        qint64 size = 0;
    };
    QList<File> files; // in the order of the walk
    QStringList directories;
};

LocalFolderContents scanLocalFolder(const QString &folderPath);
