#pragma once

#include <QString>

// Every text the account subsystem shows the user, in one table. None carries an
// address, a code or a token; the only outside words that reach them are Google's
// `error` value and `error_description`, which the views show as plain text.
namespace AccountMessages {

// Sign-in flow.
inline const QString missingClientConfiguration =
    QStringLiteral("Este app não tem um client OAuth do Google para entrar. Informe o seu em Configurações → Conta, "
                   "em Credenciais do Google (avançado).");
// No usable client is configured and the keyring could not be read: whether the
// user stored one of their own is not known, so nothing is claimed missing.
inline const QString clientUnreadableInKeyring =
    QStringLiteral("O chaveiro do sistema está bloqueado ou não respondeu, então não foi possível ver se há um "
                   "client OAuth do Google guardado nele. Desbloqueie o chaveiro e tente de novo.");
inline const QString invalidAuthorizationURL = QStringLiteral("URL de autenticação inválida.");
inline const QString signInNotCompleted =
    QStringLiteral("O login com o Google não foi concluído. Clique em entrar para tentar de novo.");
inline const QString accessDenied = QStringLiteral(
    "O acesso ao Google Drive não foi concedido. Só autorize se reconhecer o projeto e confiar nele. Se ele "
    "estiver em modo de teste, confirme que sua conta foi adicionada como usuário de teste; o aviso de app não "
    "verificado não libera contas fora das regras do Google.");
inline const QString adminPolicyEnforced = QStringLiteral(
    "O administrador da sua conta Google bloqueia apps como o Kovi Radurevava. Peça a liberação a ele ou use "
    "credenciais próprias em Configurações → Conta.");
// "O Google recusou o acesso (<error>). Tente entrar novamente."
QString refusedWithError(const QString &error);

// Code exchange and account completion.
inline const QString invalidTokenURL = QStringLiteral("URL de token inválida.");
inline const QString networkErrorPrefix = QStringLiteral("Erro de rede: ");
inline const QString unreadableTokenReply = QStringLiteral("não foi possível ler a resposta do Google.");
inline const QString driveScopeNotGranted =
    QStringLiteral("O Google não autorizou o envio de arquivos. Conecte novamente e permita o acesso ao Drive.");
inline const QString loginFailedPrefix = QStringLiteral("Falha no login: ");
// "Falha no login (HTTP <status>)"
QString loginFailedWithStatus(int status);
inline const QString invalidProfileURL = QStringLiteral("URL de perfil inválida.");
inline const QString profileUnavailable =
    QStringLiteral("Não foi possível obter os dados da conta Google. Tente novamente.");
inline const QString noRefreshToken =
    QStringLiteral("O Google não retornou uma credencial permanente. Conecte a conta novamente.");
inline const QString credentialsNotSaved =
    QStringLiteral("Não foi possível salvar suas credenciais com segurança no computador.");

// The user's text for an `error` value that Google put on the redirect.
QString oauthDenialMessage(const QString &error);

}
