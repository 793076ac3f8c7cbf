#pragma once

#include <QString>

// Every text the link resolver and its hand-off show the user, in one table, in
// correct Portuguese: the item a text names ("arquivo" or "pasta") sets the
// gender of the words around it. None carries a link: links are capabilities,
// and a message may reach a report.
namespace LinkMessages {

// What a Drive link names, for the texts that speak of it.
enum class DriveItem { file, folder };
// "arquivo" or "pasta", as reports name the item.
QString itemWord(DriveItem item);

inline const QString invalidLink = QStringLiteral("Link inválido. Use um link do Google Drive, Dropbox ou OneDrive.");
inline const QString invalidDriveLink = QStringLiteral("Link inválido. Confira o endereço do Google Drive.");
inline const QString sessionExpired = QStringLiteral("Sessão expirada. Faça login novamente.");
// Signed out, with no Google API key configured nor stored in a keyring that answered.
inline const QString publicDriveKeyMissing = QStringLiteral(
    "Falta a chave de API do Google para ler links públicos do Drive sem entrar. Informe-a em Configurações → "
    "Conta, em Credenciais do Google (avançado), ou entre com uma conta Google.");
// Signed out, with no key configured and a keyring that could not be read: the
// user's own key may be stored there. Signing in is not offered, since a locked
// keyring cannot keep an account's tokens either.
inline const QString publicDriveKeyUnreadable = QStringLiteral(
    "O chaveiro do sistema está bloqueado ou não respondeu, então não foi possível ver se há nele uma chave de API "
    "do Google para ler links públicos do Drive sem entrar. Desbloqueie o chaveiro e tente de novo.");
// The one of the two above that is true of a lookup that found no key.
QString publicDriveKeyAbsent(bool keyringAnswered);
inline const QString noConnection =
    QStringLiteral("Sem conexão com a internet. Verifique sua rede e tente novamente.");
inline const QString googleTypeNeedsAccount =
    QStringLiteral("Este tipo de arquivo do Google não pode ser baixado sem entrar com sua conta.");
inline const QString partialListing = QStringLiteral(
    "Alguns arquivos podem não ter sido listados por instabilidade de rede. Verifique o resultado antes de baixar.");

// "Esta pasta não está compartilhada como "qualquer pessoa com o link". ..."
QString notShared(DriveItem item);
// "Arquivo não encontrado. O link pode estar desatualizado."
QString notFound(DriveItem item);
// "Sem permissão para acessar esta pasta. Verifique o link e seu acesso."
QString noPermission(DriveItem item);
// "Erro ao ler informações da pasta: <API message> (HTTP <status>)"
QString unreadable(DriveItem item, const QString &apiMessage, int status);
inline const QString unexpectedReply = QStringLiteral("Resposta inesperada");
// "3 itens do Google (atalhos ou formulários) não podem ser baixados sem conta."
QString droppedGoogleItems(int count);

// Dropbox.
inline const QString dropboxHtml = QStringLiteral(
    "O Dropbox retornou uma página HTML em vez do arquivo. Use um link compartilhado com download liberado.");
QString dropboxRefused(int status);
QString dropboxUnchecked(int status);
inline const QString dropboxMetadataUnchecked = QStringLiteral(
    "Não consegui validar os metadados do Dropbox agora, mas o download ainda pode continuar.");
inline const QString dropboxUnreadablePrefix = QStringLiteral("Não foi possível ler este link do Dropbox: ");
inline const QString dropboxFolderAsZip = QStringLiteral("Pastas do Dropbox serão baixadas como um arquivo .zip.");

// OneDrive.
inline const QString oneDriveUnreadablePrefix = QStringLiteral("Não foi possível ler o link do OneDrive: ");

// The hand-off.
inline const QString checkLinkFirst = QStringLiteral("Verifique o link antes de baixar.");
inline const QString selectAtLeastOne = QStringLiteral("Selecione ao menos um arquivo para baixar.");
inline const QString foldersNotPreparedPrefix =
    QStringLiteral("Não foi possível preparar as pastas dentro do destino escolhido: ");

}
