#include "conflicts/ExistingFileReplacer.h"

#include "conflicts/FileNameRules.h"
#include "foundation/RecordJson.h"

#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <cerrno>

namespace ExistingFileReplacer {

namespace {

const QString notFoundReason = QStringLiteral("o arquivo antigo não foi encontrado na pasta.");
const QString noPermissionReason = QStringLiteral("sem permissão para apagar o arquivo antigo.");
const QString readOnlyReason = QStringLiteral("o disco é só de leitura.");
const QString refusedReason = QStringLiteral("o sistema não deixou apagar o arquivo antigo.");
const QString invalidNameReason = QStringLiteral("o nome não é um nome de arquivo válido.");
const QString folderReason = QStringLiteral("já existe uma pasta com esse nome.");
const QString nameTakenReason = QStringLiteral("outro arquivo já ocupa esse nome.");

ReplaceError couldNotRemove(const QString &name, const QString &reason)
{
    return {ReplaceError::Kind::couldNotRemove, name, QString(), reason};
}

ReplaceError leftAsTemporary(const QString &name, const QString &temporaryName, const QString &reason)
{
    return {ReplaceError::Kind::leftAsTemporary, name, temporaryName, reason};
}

// The composed form of an entry whose bytes are valid UTF-8; nothing otherwise
// (such an entry can match only byte for byte).
std::optional<QString> composedEntryName(const QByteArray &entry)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(entry);
    if (decoder.hasError())
        return std::nullopt;
    return text.normalized(QString::NormalizationForm_C);
}

}

QString ReplaceError::description() const
{
    QString text = QStringLiteral("Não foi possível substituir “") + name + QStringLiteral("”: ") + reason;
    if (kind == Kind::leftAsTemporary) {
        text += QStringLiteral(" O arquivo antigo ficou na mesma pasta com o nome “") + temporaryName
            + QStringLiteral("”, que fica oculto (no gerenciador de arquivos, Ctrl+H mostra os arquivos ocultos).");
    }
    return text;
}

QString removalReason(int posixCode)
{
    switch (posixCode) {
    case EPERM:
    case EACCES:
        return noPermissionReason;
    case ENOENT:
        return notFoundReason;
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("o arquivo antigo está em uso por outro programa.");
    case EROFS:
        return readOnlyReason;
    default:
        return refusedReason + QStringLiteral(" (código ") + QString::number(posixCode) + QLatin1Char(')');
    }
}

QString removalReason(const PlatformError &error)
{
    if (error.domain == ErrorDomain::posix)
        return removalReason(static_cast<int>(error.code));
    if (error.underlying && error.underlying->domain == ErrorDomain::posix)
        return removalReason(static_cast<int>(error.underlying->code));
    if (error.domain == ErrorDomain::cocoa) {
        switch (error.code) {
        case 4:   // no such file
        case 260: // no such file on read
            return notFoundReason;
        case 257: // no read permission
        case 513: // no write permission
            return noPermissionReason;
        case 642: // volume is read-only
            return readOnlyReason;
        default:
            return refusedReason;
        }
    }
    return refusedReason;
}

bool hasSameUnicodeScalars(const QString &first, const QString &second)
{
    return first == second;
}

std::optional<QByteArray> matchingDirectoryEntry(const QString &name, const QList<QByteArray> &entries)
{
    const QByteArray exact = name.toUtf8();
    for (const QByteArray &entry : entries) {
        if (entry == exact)
            return entry;
    }
    const QString composed = name.normalized(QString::NormalizationForm_C);
    for (const QByteArray &entry : entries) {
        if (composedEntryName(entry) == composed)
            return entry;
    }
    return std::nullopt;
}

std::optional<QByteArray> existingEntryName(const QString &name, const QString &folder,
                                            ReplaceFileOperations &operations)
{
    if (!FileNameRules::isSingleFileName(name))
        return std::nullopt;
    const QByteArray folderPath = QFile::encodeName(folder);
    if (const std::optional<QList<QByteArray>> entries = operations.list(folderPath)) {
        if (std::optional<QByteArray> entry = matchingDirectoryEntry(name, *entries))
            return entry;
    }
    const QByteArray requested = QFile::encodeName(name);
    if (operations.inspect(folderPath + '/' + requested, nullptr) == 0)
        return requested;
    return std::nullopt;
}

// MARK: SetAsideFile

SetAsideFile::SetAsideFile(SetAsideFile &&other) noexcept
    : m_operations(other.m_operations)
    , m_name(std::move(other.m_name))
    , m_folder(std::move(other.m_folder))
    , m_entry(std::move(other.m_entry))
    , m_hiddenName(std::move(other.m_hiddenName))
    , m_existed(other.m_existed)
    , m_held(std::exchange(other.m_held, false))
    , m_error(std::move(other.m_error))
{
}

SetAsideFile &SetAsideFile::operator=(SetAsideFile &&other) noexcept
{
    if (this != &other) {
        if (m_held)
            restoreOldFile();
        m_operations = other.m_operations;
        m_name = std::move(other.m_name);
        m_folder = std::move(other.m_folder);
        m_entry = std::move(other.m_entry);
        m_hiddenName = std::move(other.m_hiddenName);
        m_existed = other.m_existed;
        m_held = std::exchange(other.m_held, false);
        m_error = std::move(other.m_error);
    }
    return *this;
}

SetAsideFile::~SetAsideFile()
{
    if (m_held)
        restoreOldFile();
}

QByteArray SetAsideFile::pathOf(const QByteArray &entry) const
{
    return m_folder + '/' + entry;
}

int SetAsideFile::deleteHidden()
{
    return m_operations->removeFile(pathOf(QFile::encodeName(m_hiddenName)));
}

int SetAsideFile::moveBack()
{
    const QByteArray hidden = pathOf(QFile::encodeName(m_hiddenName));
    const QByteArray requested = QFile::encodeName(m_name);
    int error = 0;
    // Twice over both spellings: the one found on disk, then the one asked for.
    for (int round = 0; round < 2; ++round) {
        for (const QByteArray &target : {m_entry, requested}) {
            error = m_operations->moveWithoutReplacing(hidden, pathOf(target));
            if (error == 0)
                return 0;
        }
    }
    return error;
}

std::optional<ReplaceError> SetAsideFile::discardOldFile()
{
    if (!m_held)
        return std::nullopt;
    m_held = false;
    const int error = deleteHidden();
    if (error == 0)
        return std::nullopt;
    return leftAsTemporary(m_name, m_hiddenName, removalReason(error));
}

std::optional<ReplaceError> SetAsideFile::restoreOldFile()
{
    if (!m_held)
        return std::nullopt;
    m_held = false;
    const int error = moveBack();
    if (error == 0)
        return std::nullopt;
    return leftAsTemporary(m_name, m_hiddenName, error == EEXIST ? nameTakenReason : removalReason(error));
}

SetAsideFile setAside(const QString &name, const QString &folder, ReplaceFileOperations &operations)
{
    SetAsideFile result;
    result.m_operations = &operations;
    result.m_name = name;
    result.m_folder = QFile::encodeName(folder);
    if (!FileNameRules::isSingleFileName(name)) {
        result.m_error = couldNotRemove(name, invalidNameReason);
        return result;
    }
    const std::optional<QByteArray> entry = existingEntryName(name, folder, operations);
    if (!entry)
        return result;
    result.m_existed = true;
    result.m_entry = *entry;

    bool isFolder = false;
    if (const int error = operations.inspect(result.pathOf(*entry), &isFolder)) {
        result.m_error = couldNotRemove(name, removalReason(error));
        return result;
    }
    if (isFolder) {
        result.m_error = couldNotRemove(name, folderReason);
        return result;
    }

    result.m_hiddenName = hiddenNamePrefix + RecordJson::uuidText(QUuid::createUuid());
    const QByteArray hidden = result.pathOf(QFile::encodeName(result.m_hiddenName));
    if (const int error = operations.moveWithoutReplacing(result.pathOf(*entry), hidden)) {
        result.m_error = couldNotRemove(name, removalReason(error));
        result.m_hiddenName.clear();
        return result;
    }
    result.m_held = true;
    return result;
}

RemoveOutcome removeExisting(const QString &name, const QString &folder, ReplaceFileOperations &operations)
{
    SetAsideFile aside = setAside(name, folder, operations);
    if (aside.error())
        return {false, aside.error()};
    if (!aside.isHeld())
        return {false, std::nullopt};
    aside.m_held = false;
    const int deleteError = aside.deleteHidden();
    if (deleteError == 0)
        return {true, std::nullopt};
    const QString reason = removalReason(deleteError);
    if (aside.moveBack() == 0)
        return {false, couldNotRemove(name, reason)};
    return {false, leftAsTemporary(name, aside.m_hiddenName, reason)};
}

}
