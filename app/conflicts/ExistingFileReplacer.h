#pragma once

#include "conflicts/ReplaceFileOperations.h"
#include "platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Replacing a local file without losing it, for the social and browser-extension
// downloads whose answer is `replace`. The old entry is found even when the disk
// holds its name in another Unicode normalisation than the one asked for, but
// only that one entry is touched: on Linux two spellings side by side are two
// files. It is moved aside under a hidden name in the same folder and deleted
// only once the new file is complete; when the download fails or is cancelled it
// is put back. A folder is never replaced, and a name that is not a single file
// name is refused before anything is looked at. Errors carry the Portuguese text
// that the download shows as its failure.
//
// Synchronous file-system work on the caller's thread (a worker, never the main
// thread); no shared state.
namespace ExistingFileReplacer {

inline const QString hiddenNamePrefix = QStringLiteral(".kovi-substituir-");

struct ReplaceError {
    enum class Kind {
        couldNotRemove,  // the old file is still in the folder under its own name
        leftAsTemporary, // the old file is in the folder under `temporaryName`
    };
    Kind kind = Kind::couldNotRemove;
    QString name;          // the name the caller asked to replace
    QString temporaryName; // leftAsTemporary only
    QString reason;

    QString description() const;
};

// Reasons for an errno, and for an error value (its own POSIX code, else its
// underlying POSIX code, else the general domain's file codes).
QString removalReason(int posixCode);
QString removalReason(const PlatformError &error);

bool hasSameUnicodeScalars(const QString &first, const QString &second);

// The first entry with exactly the name's bytes, else the first whose composed
// form (NFC) equals the name's; listing order.
std::optional<QByteArray> matchingDirectoryEntry(const QString &name, const QList<QByteArray> &entries);

// The entry's name as stored on disk, or nothing. When the folder cannot be
// listed, or no entry matches, the name itself when something has it (a
// case-blind file system finds it that way).
std::optional<QByteArray> existingEntryName(const QString &name, const QString &folder,
                                            ReplaceFileOperations &operations = ReplaceFileOperations::real());

class SetAsideFile;

struct RemoveOutcome {
    bool removed = false; // an entry of that name existed and is gone
    std::optional<ReplaceError> error;
};

// Moves the entry of that name aside. Nothing there: existed() is false and
// nothing changes.
SetAsideFile setAside(const QString &name, const QString &folder,
                      ReplaceFileOperations &operations = ReplaceFileOperations::real());

// Removes the entry now (for a caller that writes nothing in its place): moved
// aside and deleted, or put back when it cannot be deleted. A caller about to
// write the new file uses setAside() instead, so that a failed write loses nothing.
RemoveOutcome removeExisting(const QString &name, const QString &folder,
                             ReplaceFileOperations &operations = ReplaceFileOperations::real());

// The old entry moved aside, waiting for the new file's outcome. Move-only; one
// that goes while still holding the old file puts it back.
class SetAsideFile {
public:
    SetAsideFile() = default;
    SetAsideFile(SetAsideFile &&other) noexcept;
    SetAsideFile &operator=(SetAsideFile &&other) noexcept;
    SetAsideFile(const SetAsideFile &) = delete;
    SetAsideFile &operator=(const SetAsideFile &) = delete;
    ~SetAsideFile();

    // Something of that name was there (whether or not it could be moved).
    bool existed() const { return m_existed; }
    // The move aside failed: nothing changed on disk.
    const std::optional<ReplaceError> &error() const { return m_error; }
    // The old file waits under the hidden name.
    bool isHeld() const { return m_held; }
    const QString &temporaryName() const { return m_hiddenName; }

    // The new file is complete: the old one goes. When it cannot be deleted it
    // stays under the hidden name and the error says so (the new file stands).
    std::optional<ReplaceError> discardOldFile();
    // The new file failed or was cancelled: the old one comes back under its
    // name (the caller removes whatever it wrote there first). When that name is
    // taken, or the move fails, it stays under the hidden name and the error says so.
    std::optional<ReplaceError> restoreOldFile();

private:
    friend SetAsideFile setAside(const QString &, const QString &, ReplaceFileOperations &);
    friend RemoveOutcome removeExisting(const QString &, const QString &, ReplaceFileOperations &);

    QByteArray pathOf(const QByteArray &entry) const;
    int deleteHidden();
    int moveBack();

    ReplaceFileOperations *m_operations = nullptr;
    QString m_name;
    QByteArray m_folder;
    QByteArray m_entry;
    QString m_hiddenName;
    bool m_existed = false;
    bool m_held = false;
    std::optional<ReplaceError> m_error;
};

}
