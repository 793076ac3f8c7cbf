#include "links/OneDriveShareError.h"

namespace OneDriveShareError {

QString caseName(Case kind)
{
    switch (kind) {
    case Case::unavailable:
        return QStringLiteral("unavailable");
    case Case::apiChanged:
        return QStringLiteral("apiChanged");
    case Case::notFound:
        return QStringLiteral("notFound");
    case Case::accessDenied:
        return QStringLiteral("accessDenied");
    case Case::folder:
        return QStringLiteral("folder");
    case Case::downloadBlocked:
        return QStringLiteral("downloadBlocked");
    case Case::timedOut:
        return QStringLiteral("timedOut");
    }
    return {};
}

namespace {

PlatformError build(Case kind, const QString &description)
{
    return PlatformError::typed(typeName, caseName(kind), static_cast<qint64>(kind), description);
}

}

PlatformError unavailable(int httpStatus)
{
    return build(Case::unavailable,
                 QStringLiteral("O OneDrive está fora do ar agora (HTTP %1). Tente de novo em instantes.").arg(httpStatus));
}

PlatformError apiChanged(const QString &reason)
{
    return build(Case::apiChanged,
                 QStringLiteral("O OneDrive mudou a forma de entregar links públicos e o Kovi não conseguiu ler este link "
                                "agora. Tente de novo mais tarde ou baixe pelo navegador. (código %1)")
                     .arg(reason));
}

PlatformError make(Case kind)
{
    switch (kind) {
    case Case::unavailable:
        return unavailable(0);
    case Case::apiChanged:
        return apiChanged({});
    case Case::notFound:
        return build(kind, QStringLiteral("Este link do OneDrive não existe mais ou foi desativado por quem compartilhou."));
    case Case::accessDenied:
        return build(kind, QStringLiteral("Este link do OneDrive não é público. Peça um link \"Qualquer pessoa com o "
                                          "link\", com download permitido."));
    case Case::folder:
        return build(kind, QStringLiteral("Nesta versão, o OneDrive aceita links de arquivos individuais. Abra a pasta no "
                                          "OneDrive e copie o link do arquivo que deseja baixar."));
    case Case::downloadBlocked:
        return build(kind, QStringLiteral("Quem compartilhou este arquivo do OneDrive bloqueou o download."));
    case Case::timedOut:
        return build(kind, QStringLiteral("O OneDrive não respondeu a tempo. Tente de novo em instantes."));
    }
    return {};
}

bool is(const PlatformError &error, Case kind)
{
    return error.typeName == typeName && error.caseName == caseName(kind);
}

bool isOneDriveShareError(const PlatformError &error)
{
    return error.typeName == typeName;
}

}
