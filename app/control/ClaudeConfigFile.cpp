#include "control/ClaudeConfigFile.h"

#include "foundation/AtomicFile.h"
#include "platform/PosixErrorText.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ClaudeConfigFile {

namespace {

// Configuration files are small; a file beyond this is not Claude's and is not read.
constexpr qint64 largestConfigFile = 16 * 1024 * 1024;
// Rounds of "Claude wrote meanwhile, edit again" before giving up.
constexpr int editRounds = 5;

struct Contents {
    bool exists = false;
    bool readable = true;
    QByteArray bytes;
};

Contents read(const QString &path)
{
    Contents contents;
    // Claude's own file, which its user may keep behind a link; a FIFO or a
    // device in its place is never waited on.
    RegularFile::Contents found = RegularFile::readAll(path, largestConfigFile, RegularFile::Links::follow);
    if (found.problem == RegularFile::Problem::missing)
        return contents;
    contents.exists = true;
    if (!found) {
        contents.readable = false;
        return contents;
    }
    contents.bytes = std::move(found.bytes);
    return contents;
}

std::optional<Json> parseObject(const QByteArray &bytes)
{
    Json root = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    return root;
}

QString errorText(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão para gravar na pasta do arquivo.");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("não há espaço livre no disco.");
    case EROFS:
        return QStringLiteral("o disco é somente leitura.");
    default:
        return posixErrorText(errorNumber) + QLatin1Char('.');
    }
}

QByteArray serialise(const Json &root)
{
    // Pretty-printed like the files Claude writes; slashes are not escaped.
    return QByteArray::fromStdString(root.dump(2));
}

}

std::optional<QString> entryCommand(const QString &path, const QString &name)
{
    const Contents contents = read(path);
    const std::optional<Json> root = contents.exists && contents.readable ? parseObject(contents.bytes) : std::nullopt;
    if (!root)
        return std::nullopt;
    const auto servers = root->find("mcpServers");
    if (servers == root->end() || !servers->is_object())
        return std::nullopt;
    const auto entry = servers->find(name.toStdString());
    if (entry == servers->end() || !entry->is_object())
        return std::nullopt;
    const auto command = entry->find("command");
    if (command == entry->end() || !command->is_string())
        return std::nullopt;
    return QString::fromStdString(command->get<std::string>());
}

bool hasEntry(const QString &path, const QString &name)
{
    const Contents contents = read(path);
    const std::optional<Json> root = contents.exists && contents.readable ? parseObject(contents.bytes) : std::nullopt;
    if (!root)
        return false;
    const auto servers = root->find("mcpServers");
    return servers != root->end() && servers->is_object() && servers->contains(name.toStdString());
}

QString resolvedPath(const QString &path)
{
    return RegularFile::followedPath(path);
}

Outcome edit(const QString &path, const Edit &edit)
{
    const QString target = resolvedPath(path);
    Contents base = read(target);
    std::optional<Json> root = Json::object();
    if (base.exists) {
        if (!base.readable)
            return {Outcome::Kind::unreadable, {}};
        root = parseObject(base.bytes);
        if (!root)
            return {Outcome::Kind::invalid, {}};
        // Kept once: the backup always holds the file as it was before our first change.
        AtomicFile::copyAside(target, QString::fromLatin1(backupExtension));
    }
    if (!QDir().mkpath(QFileInfo(target).path()))
        return {Outcome::Kind::writeFailed, errorText(errno)};

    // `onDisk` is what the file holds as far as we know; `root` what the edit
    // is made on (the same content, or a version of Claude's that our last write
    // replaced and that now has to be taken in).
    Contents onDisk = base;
    for (int round = 0; round < editRounds; ++round) {
        Json edited = *root;
        edit(edited);
        const QByteArray bytes = serialise(edited);

        // Claude may have written since we read: start again from its version.
        const Contents now = read(target);
        if (now.exists != onDisk.exists || now.bytes != onDisk.bytes) {
            if (now.exists && !now.readable)
                return {Outcome::Kind::unreadable, {}};
            std::optional<Json> changed = now.exists ? parseObject(now.bytes) : std::optional<Json>(Json::object());
            if (!changed)
                return {Outcome::Kind::invalid, {}};
            onDisk = now;
            root = std::move(changed);
            continue;
        }

        AtomicFile::Replaced replaced;
        const AtomicFile::Result written = AtomicFile::replace(target, bytes, replaced);
        if (!written)
            return {Outcome::Kind::writeFailed, errorText(written.errorNumber)};
        if (!replaced.known || !replaced.existed)
            return {};
        // What our version took the place of: when it is not what the edit started
        // from, Claude wrote in the last instant; that version is taken in.
        QFile replacedFile(replaced.path);
        const QByteArray previous = replacedFile.open(QIODevice::ReadOnly) ? replacedFile.readAll() : onDisk.bytes;
        replacedFile.close();
        QFile::remove(replaced.path);
        if (onDisk.exists && previous == onDisk.bytes)
            return {};
        std::optional<Json> changed = parseObject(previous);
        if (!changed) {
            // Not ours to repair: the file goes back to what Claude wrote.
            AtomicFile::write(target, previous);
            return {Outcome::Kind::invalid, {}};
        }
        onDisk = Contents{true, true, bytes};
        root = std::move(changed);
    }
    return {Outcome::Kind::writeFailed, QStringLiteral("o arquivo mudou várias vezes enquanto era gravado.")};
}

}
