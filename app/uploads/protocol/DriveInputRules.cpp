#include "uploads/protocol/DriveInputRules.h"

namespace DriveInputRules {

bool isValidDriveID(const QString &id)
{
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                             || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

bool isValidFolderID(const QString &id)
{
    return id == myDriveAlias || isValidDriveID(id);
}

QString escapeQueryValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return escaped;
}

}
