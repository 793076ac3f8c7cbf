#include "shell/desktop/OpenUrlArgument.h"

namespace OpenUrlArgument {
namespace {

Checked refused(const QString &message)
{
    return {std::nullopt, message};
}

}

Checked check(const QString &text)
{
    const QString foreign =
        QStringLiteral("Endereço não suportado: o Kovi Radurevava só abre links kovidownloader://.");
    const QString malformed = QStringLiteral("O link kovidownloader:// não pôde ser lido: ele está malformado.");

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return refused(foreign);
    // The scheme decides which message fits; the strict parse decides whether
    // a link of our scheme is whole.
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const bool ours = colon > 0 && trimmed.left(colon).compare(scheme, Qt::CaseInsensitive) == 0;
    if (!ours)
        return refused(foreign);
    if (trimmed.size() > maxLength)
        return refused(malformed);
    for (const QChar c : trimmed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return refused(malformed);
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(scheme, Qt::CaseInsensitive) != 0)
        return refused(malformed);
    return {url, {}};
}

}
