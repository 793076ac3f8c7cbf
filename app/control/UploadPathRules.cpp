/*
 * Adapts the byte-string rules of UploadPathRule to QString, converting paths with Qt's file name
 * encoding on the way in and out.
 */
#include "control/UploadPathRules.h"

#include "common/UploadPathRule.h"

#include <QFile>

namespace UploadPathRules {
namespace {

std::string bytesOf(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString pathOf(const std::string &bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}

std::optional<QString> standardized(const QString &path, const QString &home)
{
    QString expanded = path;
    if (path == QLatin1String("~"))
        expanded = home;
    else if (path.startsWith(QLatin1String("~/")))
        expanded = home + path.mid(1);
    // Other users' homes are not expanded: "~ana/x" matches neither form above, so it is still
    // relative here and gives none. "~/x" with home "/home/u" has become "/home/u/x".
    if (!expanded.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return pathOf(UploadPathRule::tidy(bytesOf(expanded)));
}

std::optional<QString> refusal(const QString &path, const QString &home)
{
    const std::optional<std::string> reason = UploadPathRule::refusal(bytesOf(path), bytesOf(home));
    if (!reason)
        return std::nullopt;
    return pathOf(*reason);
}

QString identity(const QString &path)
{
    return pathOf(UploadPathRule::resolved(bytesOf(path)));
}

}
