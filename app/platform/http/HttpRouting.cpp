#include "platform/http/HttpRouting.h"

#include <mutex>

namespace HttpRouting {

namespace {

std::mutex g_mutex;
QStringList g_connectTo;
QString g_caFile;

bool isPort(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port >= 1 && port <= 65535 && !text.startsWith(QLatin1Char('+'));
}

}

void setConnectTo(const QStringList &entries)
{
    std::lock_guard lock(g_mutex);
    g_connectTo = entries;
}

QStringList connectTo()
{
    std::lock_guard lock(g_mutex);
    return g_connectTo;
}

bool isValidConnectToEntry(const QString &entry)
{
    // IPv6 targets come in brackets ("[::1]"), so the colons to split at are the
    // ones outside them.
    QStringList fields;
    QString field;
    bool inBrackets = false;
    for (const QChar c : entry) {
        if (c == QLatin1Char('['))
            inBrackets = true;
        else if (c == QLatin1Char(']'))
            inBrackets = false;
        if (c == QLatin1Char(':') && !inBrackets) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.append(field);
    if (fields.size() != 4 || fields[0].isEmpty() || fields[2].isEmpty())
        return false;
    for (const QChar c : entry) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return isPort(fields[1]) && isPort(fields[3]);
}

void setCertificateAuthorityFile(const QString &path)
{
    std::lock_guard lock(g_mutex);
    g_caFile = path;
}

QString certificateAuthorityFile()
{
    std::lock_guard lock(g_mutex);
    return g_caFile;
}

}
