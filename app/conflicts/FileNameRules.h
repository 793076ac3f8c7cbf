#pragma once

#include <QString>

#include <optional>

// The rules for a file name that comes from outside (a Drive name, a probed
// media title, a name in a request): it names one entry of the destination
// folder and nothing else, so it can never reach above or beside it.
namespace FileNameRules {

// Not empty, no "/", no NUL, and neither "." nor "..".
bool isSingleFileName(const QString &name);

// The folder's path with the name appended (the caller checked the name).
QString joined(const QString &folder, const QString &name);

struct NameParts {
    QString stem;
    std::optional<QString> extension; // without its dot
};

// The extension is what follows the last dot, when that is not empty; a name
// whose only dot is its first character (".env") has none, and neither has a
// name that ends in a dot ("file.").
NameParts splitExtension(const QString &name);

}
