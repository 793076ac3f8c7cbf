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
    return collator().compare(a.name, b.name) < 0;
}

void sort(QList<DriveFile> &files)
{
    std::stable_sort(files.begin(), files.end(), lessThan);
}

}
