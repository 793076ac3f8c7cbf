/*
 * Asks Drive for a file of a given name in a folder and turns the reply into conflict details,
 * builds numbered alternatives for a taken name, and keeps an in-memory table of names held by
 * running uploads. The lookup sees only what Drive already lists, and the table covers the gap
 * until an upload appears there. A caller picking a new name therefore needs both answers.
 */
#include "uploads/manager/SameNameFiles.h"

#include "drive/DriveFile.h"
#include "foundation/RecordJson.h"
#include "platform/http/HttpSession.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/DriveRequestRetry.h"

#include <QDateTime>
#include <QRegularExpression>

namespace SameNameFiles {

namespace {

std::optional<QDateTime> internetDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Drive writes fractional seconds; both forms are accepted, and a time of day
    // needs its zone ("Z" or an offset) to be an instant at all.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (!shape.match(*text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

}

QCoro::Task<UploadOutcome<std::optional<ExistingDriveFileInfo>>>
findSameNameFile(HttpSession &session, QString name, QString folderID, QString token, std::stop_token stop)
{
    // The id goes into the query without escaping, unlike the name, so it must pass this check
    // first.
    if (!DriveInputRules::isValidFolderID(folderID))
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    const QString query = QStringLiteral("name='") + DriveInputRules::escapeQueryValue(name) + QStringLiteral("' and '")
        + folderID
        + QStringLiteral("' in parents and trashed=false and mimeType != 'application/vnd.google-apps.folder'");
    HttpRequest request = DriveFileChecks::findFirstFile(
        query, QStringLiteral("files(id,name,mimeType,size,modifiedTime,md5Checksum)"), token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    if (!reply)
        co_return reply.failure();
    DriveFileList list;
    try {
        list = DriveFileList::decode(reply.value().body);
    } catch (const RecordJson::DecodeError &) {
        // A malformed body becomes an ordinary failure here, so callers handle a single error
        // channel.
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    }
    if (list.files.isEmpty())
        co_return std::optional<ExistingDriveFileInfo>();
    const DriveFile &file = list.files.first();
    ExistingDriveFileInfo info;
    info.id = file.id;
    info.md5Checksum = file.md5Checksum;
    // A size that is absent or does not parse becomes 0, so 0 does not prove that the file is
    // empty.
    info.size = file.size ? parseDriveInteger(*file.size).value_or(0) : 0;
    info.modifiedAt = internetDate(file.modifiedTime);
    co_return std::optional<ExistingDriveFileInfo>(std::move(info));
}

// With n = 2, "foto.jpg" gives "foto (2).jpg", ".env" gives ".env (2)" and "notas." gives "notas.
// (2)".
QString numberedName(const QString &name, qint64 n)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    QString numbered = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
    if (hasExtension)
        numbered += name.mid(dot);
    return numbered;
}

}

// The account is compared without regard to case, while the folder id and name must match exactly.
// The name comes last, so a line break inside it cannot shift the other two parts.
QString UploadNameReservations::key(const QString &account, const QString &folderID, const QString &name)
{
    return account.toLower() + QLatin1Char('\n') + folderID + QLatin1Char('\n') + name;
}

// Reserving a name again for the same task succeeds, so a resumed run may repeat the call. A task
// can hold several names at once.
bool UploadNameReservations::reserve(const QString &account, const QString &folderID, const QString &name,
                                     const QUuid &taskID)
{
    const QString k = key(account, folderID, name);
    const auto it = m_holders.constFind(k);
    if (it != m_holders.cend() && *it != taskID)
        return false;
    m_holders.insert(k, taskID);
    return true;
}

bool UploadNameReservations::isHeldByOther(const QString &account, const QString &folderID, const QString &name,
                                           const QUuid &taskID) const
{
    const auto it = m_holders.constFind(key(account, folderID, name));
    return it != m_holders.cend() && *it != taskID;
}

// Entries are keyed by name, not by task, so the whole table is searched. A task without names
// changes nothing.
void UploadNameReservations::release(const QUuid &taskID)
{
    m_holders.removeIf([&](const QHash<QString, QUuid>::iterator it) { return it.value() == taskID; });
}
