#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The browser's toast texts, in one table beside their users.
namespace BrowserTexts {

QString downloadsHandedOver(qsizetype count); // "1 item enviado para transferências"
inline const QString linkCopied = QStringLiteral("Link copiado!");
QString renamed(const QString &newName);    // Renomeado para "x"
inline const QString renameFailed = QStringLiteral("Erro ao renomear");
QString folderCreated(const QString &name); // Pasta "x" criada
inline const QString createFolderFailed = QStringLiteral("Erro ao criar pasta");
inline const QString favoriteAdded = QStringLiteral("Adicionado aos favoritos");
inline const QString favoriteRemoved = QStringLiteral("Removido dos favoritos");
inline const QString favoriteFailed = QStringLiteral("Não foi possível atualizar os favoritos");
inline const QString trashFailed = QStringLiteral("Não foi possível mover para a lixeira");
// The outcome of a move of `requested` items of which `moved` reached the
// folder: the plain success text when all did, otherwise a text that says how
// many did not, so a failure is never reported as a success.
QString moveOutcome(qsizetype requested, qsizetype moved, const QString &folderName);

// The star button of a row or cell: what a click would do.
inline QString favoriteToggleHelp(bool starred)
{
    return starred ? QStringLiteral("Remover dos favoritos") : QStringLiteral("Adicionar aos favoritos");
}

// The list's "Modificado" column: `modifiedTime` as Drive sends it (ISO 8601 with
// fractional seconds, such as 2024-05-03T14:07:55.000Z) told against `now` in
// short Portuguese units ("há 5 min", "há 3 dias", "em 2 h"); "—" when it is
// missing or in any other form.
QString relativeModified(const std::optional<QString> &modifiedTime, const QDateTime &now);

}
