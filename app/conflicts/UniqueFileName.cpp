#include "conflicts/UniqueFileName.h"

#include "conflicts/FileNameRules.h"
#include "conflicts/LocalFileAttributes.h"

#include <QDir>
#include <QSet>

#include <mutex>

namespace {

// The names held by requesters, as full paths; guarded by one mutex that is
// held across the search, so that the test and the taking are one step.
struct HeldNames {
    std::mutex mutex;
    QSet<QString> paths;
};

HeldNames &heldNames()
{
    static HeldNames *held = new HeldNames;
    return *held;
}

QString numberedName(const FileNameRules::NameParts &parts, qint64 number)
{
    QString name = parts.stem + QStringLiteral(" (") + QString::number(number) + QLatin1Char(')');
    if (parts.extension)
        name += QLatin1Char('.') + *parts.extension;
    return name;
}

}

FileNameReservation::FileNameReservation(FileNameReservation &&other) noexcept
    : m_name(std::exchange(other.m_name, QString())), m_path(std::exchange(other.m_path, QString()))
{
}

FileNameReservation &FileNameReservation::operator=(FileNameReservation &&other) noexcept
{
    if (this != &other) {
        release();
        m_name = std::exchange(other.m_name, QString());
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

FileNameReservation::~FileNameReservation()
{
    release();
}

void FileNameReservation::release()
{
    if (m_path.isEmpty())
        return;
    HeldNames &held = heldNames();
    {
        std::lock_guard lock(held.mutex);
        held.paths.remove(m_path);
    }
    m_path.clear();
    m_name.clear();
}

FileNameReservation uniqueFileName(const QString &name, const QString &folder)
{
    if (!FileNameRules::isSingleFileName(name))
        return {};
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const FileNameRules::NameParts parts = FileNameRules::splitExtension(name);

    HeldNames &held = heldNames();
    std::lock_guard lock(held.mutex);
    QString candidate = name;
    for (qint64 number = 2;; ++number) {
        const QString path = FileNameRules::joined(base, candidate);
        if (!held.paths.contains(path) && !somethingExistsAt(path)) {
            held.paths.insert(path);
            return FileNameReservation(candidate, path);
        }
        candidate = numberedName(parts, number);
    }
}
