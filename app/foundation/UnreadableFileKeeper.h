#pragma once

#include <QSet>
#include <QString>

// Keeps the rule that a file the system could not read is never replaced before a
// copy of it exists. A store marks each unreadable file when it loads; before it
// writes over such a file it asks `readyToReplace`, which makes the copy
// ("<name>.corrupt-<UUID>") if none was made yet. Used from one thread (the
// store's queue).
class UnreadableFileKeeper {
public:
    // Remembers `path` as unreadable and tries to copy it aside at once. Returns
    // whether the copy exists now.
    bool markUnreadable(const QString &path);

    // True when `path` may be written: it was never marked, or its copy exists.
    // Tries the copy again when the earlier attempt failed.
    bool readyToReplace(const QString &path);

    // The copy made for `path`, or an empty text.
    QString copyPath(const QString &path) const;

private:
    bool copyNow(const QString &path);

    QSet<QString> m_waitingForCopy;
    QHash<QString, QString> m_copies;
};
