/*
 * Builds the PlatformError values for links that cannot be downloaded and recognises them again.
 * Both directions go through caseName: build writes the name into the error and is() compares it,
 * so a renamed case stays consistent within the program.
 */
#include "links/OneDriveLinkError.h"

namespace OneDriveLinkError {

namespace {

QString caseName(Case kind)
{
    // There is no default label, so a compiler can warn when a new case lacks a name; the empty
    // return covers values outside the enum.
    switch (kind) {
    case Case::unavailable:
        return QStringLiteral("unavailable");
    case Case::requiresPublicLink:
        return QStringLiteral("requiresPublicLink");
    case Case::folder:
        return QStringLiteral("folder");
    case Case::browserLibrary:
        return QStringLiteral("browserLibrary");
    }
    return {};
}

PlatformError build(Case kind, const QString &description)
{
    // The code is the enumerator's position, 0 for unavailable up to 3 for browserLibrary, so a
    // case inserted in the middle changes the codes after it.
    return PlatformError::typed(typeName, caseName(kind), static_cast<qint64>(kind), description);
}

}

PlatformError unavailable(int httpStatus)
{
    return build(Case::unavailable,
                 QStringLiteral("O OneDrive retornou HTTP %1. Verifique se o link está válido, público e com download "
                                "permitido.")
                     .arg(httpStatus));
}

PlatformError make(Case kind)
{
    switch (kind) {
    case Case::unavailable:
        // No status is known on this path, so the text says "HTTP 0"; callers that have one use
        // unavailable(status).
        return unavailable(0);
    case Case::requiresPublicLink:
        return build(kind, QStringLiteral("Este link do OneDrive exige login ou não oferece download direto. Use um "
                                          "link de arquivo acessível a qualquer pessoa com o link, com download "
                                          "permitido."));
    case Case::folder:
        return build(kind, QStringLiteral("Nesta versão, o OneDrive aceita links de arquivos individuais. Abra a pasta "
                                          "no OneDrive e copie o link do arquivo que deseja baixar."));
    case Case::browserLibrary:
        return build(kind, QStringLiteral("Este é o endereço de navegação do OneDrive, não um link compartilhado de "
                                          "arquivo. No OneDrive, selecione um arquivo e use Compartilhar → Copiar "
                                          "link. O acesso deve permitir download sem login. Pastas inteiras ainda não "
                                          "são suportadas nesta versão."));
    }
    return {};
}

bool is(const PlatformError &error, Case kind)
{
    // The status lives in the description alone, so unavailable(404) and unavailable(503) both
    // match Case::unavailable.
    return error.typeName == typeName && error.caseName == caseName(kind);
}

}
