#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Every text the Drive client shows the user, in one table. None carries a request
// address: transport failures bring the HTTP layer's own Portuguese texts, and the
// only outside words are Google's error `message` and the start of an error body,
// which views must show as plain text (never as rich text).
namespace DriveMessages {

inline const QString sessionExpired = QStringLiteral("Sessão expirada.");
inline const QString networkErrorPrefix = QStringLiteral("Erro de rede: ");
inline const QString listFilesPrefix = QStringLiteral("Erro ao listar arquivos");
inline const QString sharedWithMePrefix = QStringLiteral("Erro ao carregar compartilhados");
inline const QString repeatedPageToken =
    QStringLiteral("A paginação do Drive retornou um token repetido. A lista pode estar incompleta.");
// A listing stopped by the paging limits (DrivePaging): the server never ended it.
inline const QString endlessListing = QStringLiteral(
    "O Drive continuou enviando páginas sem terminar a lista, e a listagem foi interrompida. A lista está incompleta.");
// What the decoder says of a reply that is not the expected page.
inline const QString unreadableReply =
    QStringLiteral("Não foi possível ler os dados porque eles não estão no formato correto.");
// A folder or item id that cannot be a Drive id: refused before any request.
inline const QString invalidDriveId = QStringLiteral("Identificador do Drive inválido.");

inline const QString favoritesNeedSignIn = QStringLiteral("Entre na conta para carregar os favoritos.");
inline const QString favoritesFailed = QStringLiteral("Não foi possível carregar os favoritos. Tente novamente.");
inline const QString favoritesIncomplete = QStringLiteral("A lista de favoritos está incompleta. Tente atualizar.");

inline const QString invalidURL = QStringLiteral("URL inválida");
// "Não foi possível mover <name>"
QString movePrefix(const QString &name);

inline const QString myDriveTitle = QStringLiteral("Meu Drive");
inline const QString sharedWithMeTitle = QStringLiteral("Compartilhados comigo");
inline const QString sharedDriveTitle = QStringLiteral("Drive compartilhado");

// A request made with the Google API key (a public link read without an account)
// whose key Google refused: Google's own answer is English and names no setting.
inline const QString rejectedAPIKey = QStringLiteral(
    "A chave de API do Google em Configurações → Conta não é válida. Informe uma chave válida em Credenciais do "
    "Google (avançado), ou entre com uma conta Google.");
// The text of a failed reply to a request made with the API key, when Google
// refused the key (DriveErrorBody::rejectsAPIKey); nothing for any other reply,
// which keeps its caller's own text. Every keyed request's failure passes here.
std::optional<QString> apiKeyRejection(const QByteArray &body);

// The message of a failed Drive reply: "<prefix>: <Google's message>" when the body
// is a Google error object, else "<prefix> (HTTP <status>)" followed by ": " and the
// first 160 characters of the trimmed body when it has any text.
QString apiErrorMessage(const QByteArray &body, int status, const QString &prefix);

}
