/*
 * Sorts what RegularFile finds at a part's name into usable, absent or lost, and deletes the lost
 * ones on the spot, so callers can simply fetch that part again.
 */
#include "downloads/engine/PartFolderFiles.h"

#include "downloads/engine/FilePlacement.h"

namespace PartFolderFiles {

namespace {

// Only these problems prove that something else holds the name. Any other failure leaves it alone,
// so a failed look does not cost a good part.
bool isLostPart(RegularFile::Problem problem)
{
    return problem == RegularFile::Problem::notRegular || problem == RegularFile::Problem::notOwned
        || problem == RegularFile::Problem::hardLinked;
}

}

Entry look(const QString &path)
{
    Entry entry;
    const RegularFile::Opened found = RegularFile::inspect(path, RegularFile::Links::refuseAny);
    if (found) {
        entry.present = true;
        entry.size = found.size;
    } else if (isLostPart(found.problem)) {
        removeItemQuietly(path);
        entry.discarded = true;
    }
    return entry;
}

qint64 sizeOrMissing(const QString &path)
{
    return look(path).size;
}

RegularFile::Opened open(const QString &path, int flags)
{
    RegularFile::Opened opened = RegularFile::open(path, flags, RegularFile::Links::refuseAny);
    if (isLostPart(opened.problem)) {
        opened.fd.close();
        removeItemQuietly(path);
    }
    return opened;
}

}
