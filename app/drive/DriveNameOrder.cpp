#include "drive/DriveNameOrder.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace DriveNameOrder {

namespace {

// One collator per thread: building one loads locale data, and a collator must
// not be shared between threads.
const QCollator &collator()
{
    thread_local const QCollator instance = [] {
        QCollator made{QLocale(QLocale::Portuguese, QLocale::Brazil)};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true);
        return made;
    }();
    return instance;
}

}

bool lessThan(const DriveFile &a, const DriveFile &b)
{
    const bool aFolder = a.isFolder();
    if (aFolder != b.isFolder())
        return aFolder;
    return compareNames(a.name, b.name) < 0;
}

void sort(QList<DriveFile> &files)
{
    std::stable_sort(files.begin(), files.end(), lessThan);
}

int compareNames(const QString &a, const QString &b)
{
    return collator().compare(a, b);
}

QCollatorSortKey sortKey(const QString &text)
{
    return collator().sortKey(text);
}

}
