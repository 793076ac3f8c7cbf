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
    case Case::notConfigured:
        return QStringLiteral("notConfigured");
    }
    return {};
}

namespace {

// A payload sits between a fixed beginning and end of its case's text.
const QString unavailableHead = QStringLiteral("O OneDrive está fora do ar agora (HTTP ");
const QString unavailableTail = QStringLiteral("). Tente de novo em instantes.");
const QString apiChangedHead =
    QStringLiteral("O OneDrive mudou a forma de entregar links públicos e o Kovi não conseguiu ler este link agora. "
                   "Tente de novo mais tarde ou baixe pelo navegador. (código ");
const QString apiChangedTail = QStringLiteral(")");

PlatformError build(Case kind, const QString &description)
{
    return PlatformError::typed(typeName, caseName(kind), static_cast<qint64>(kind), description);
}

std::optional<QString> payload(const PlatformError &error, Case kind, const QString &head, const QString &tail)
{
    const QString &text = error.description;
    if (!is(error, kind) || !text.startsWith(head) || !text.endsWith(tail))
        return std::nullopt;
    return text.mid(head.size(), text.size() - head.size() - tail.size());
}

}

PlatformError unavailable(int httpStatus)
{
    return build(Case::unavailable, unavailableHead + QString::number(httpStatus) + unavailableTail);
}

PlatformError apiChanged(const QString &reason)
{
    return build(Case::apiChanged, apiChangedHead + reason + apiChangedTail);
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
    case Case::notConfigured:
        return build(kind, QStringLiteral("Os links públicos do OneDrive não estão configurados nesta instalação do "
                                          "Kovi. Baixe o arquivo pelo navegador."));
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

std::optional<int> unavailableStatus(const PlatformError &error)
{
    const std::optional<QString> status = payload(error, Case::unavailable, unavailableHead, unavailableTail);
    bool ok = false;
    const int value = status ? status->toInt(&ok) : 0;
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QString> apiChangedReason(const PlatformError &error)
{
    return payload(error, Case::apiChanged, apiChangedHead, apiChangedTail);
}

}
