#include "accounts/AccountMessages.h"

namespace AccountMessages {

QString refusedWithError(const QString &error)
{
    return QStringLiteral("O Google recusou o acesso (") + error + QStringLiteral("). Tente entrar novamente.");
}

QString loginFailedWithStatus(int status)
{
    return QStringLiteral("Falha no login (HTTP ") + QString::number(status) + QStringLiteral(")");
}

QString oauthDenialMessage(const QString &error)
{
    if (error == QLatin1String("access_denied"))
        return accessDenied;
    if (error == QLatin1String("admin_policy_enforced"))
        return adminPolicyEnforced;
    return refusedWithError(error);
}

}
