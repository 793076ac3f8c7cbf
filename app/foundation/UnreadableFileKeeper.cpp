#include "foundation/UnreadableFileKeeper.h"

#include "foundation/AtomicFile.h"
#include "platform/RegularFile.h"

bool UnreadableFileKeeper::markUnreadable(const QString &path)
{
    if (m_copies.contains(path))
        return true;
    m_waitingForCopy.insert(path);
    return copyNow(path);
}

bool UnreadableFileKeeper::readyToReplace(const QString &path)
{
    if (!m_waitingForCopy.contains(path))
        return true;
    return copyNow(path);
}

QString UnreadableFileKeeper::copyPath(const QString &path) const
{
    return m_copies.value(path);
}

bool UnreadableFileKeeper::copyNow(const QString &path)
{
    // A dangling link or a FIFO is something to keep too: only no name at all is nothing.
    if (RegularFile::inspect(path).problem == RegularFile::Problem::missing) {
        // Nothing left to keep (removed from outside): writing is safe.
        m_waitingForCopy.remove(path);
        return true;
    }
    const QString copy = AtomicFile::copyUnreadableAside(path);
    if (copy.isEmpty())
        return false;
    m_copies.insert(path, copy);
    m_waitingForCopy.remove(path);
    return true;
}
