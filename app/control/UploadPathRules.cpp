#include "control/UploadPathRules.h"

#include <QDir>
#include <QFileInfo>

namespace UploadPathRules {
namespace {

QString tidy(const QString &path)
{
    QString clean = QDir::cleanPath(path);
    // cleanPath keeps a leading ".." of an absolute path ("/../etc"); the root has no parent.
    while (clean.startsWith(QLatin1String("/..")) && (clean.size() == 3 || clean.at(3) == QLatin1Char('/')))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

// `shown` names the path in the message: the path itself, or the path and where it leads.
std::optional<QString> refusalOf(const QString &path, const QString &home, const QString &shown)
{
    const QString tidyHome = tidy(home);
    if (path == QLatin1String("/"))
        return QStringLiteral("Não envio ") + shown
            + QStringLiteral(": é a pasta raiz do sistema inteira. Escolha arquivos ou pastas específicos.");
    if (path == tidyHome)
        return QStringLiteral("Não envio ") + shown
            + QStringLiteral(": é a pasta pessoal inteira. Escolha arquivos ou pastas específicos.");
    const QString prefix = tidyHome.endsWith(QLatin1Char('/')) ? tidyHome : tidyHome + QLatin1Char('/');
    if (path.startsWith(prefix) && path.mid(prefix.size()).startsWith(QLatin1Char('.')))
        return QStringLiteral("Não envio ") + shown
            + QStringLiteral(": fica numa pasta oculta da pasta pessoal (como ~/.ssh, perfis de navegador ou "
                             "chaveiros), onde ficam senhas e chaves.");
    return std::nullopt;
}

}

std::optional<QString> standardized(const QString &path, const QString &home)
{
    QString expanded = path;
    if (path == QLatin1String("~"))
        expanded = home;
    else if (path.startsWith(QLatin1String("~/")))
        expanded = home + path.mid(1);
    if (!expanded.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return tidy(expanded);
}

std::optional<QString> refusal(const QString &path, const QString &home)
{
    if (std::optional<QString> reason = refusalOf(path, home, path))
        return reason;
    const QString resolved = identity(path);
    if (resolved == path)
        return std::nullopt;
    return refusalOf(resolved, identity(home), path + QStringLiteral(" (que leva a ") + resolved + QLatin1Char(')'));
}

QString identity(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

}
