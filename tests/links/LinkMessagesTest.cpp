// The texts of share links as the user reads them: written in Portuguese with
// its accents, and with the gender of the item they name ("este arquivo", "esta
// pasta"), never copied without them.
#include "links/LinkMessages.h"
#include "links/OneDriveLinkError.h"
#include "links/OneDriveShareError.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

using LinkMessages::DriveItem;

// Every text of the table, with those built from an item or a status in each form.
QStringList everyLinkText()
{
    // Texts that take a number are called with samples: droppedGoogleItems with 1 and 3, to get
    // both the singular and the plural sentence, and the Dropbox ones with an HTTP status. The
    // list is kept by hand, so a new text is checked by the accent test once it is added here.
    QStringList texts{LinkMessages::invalidLink,
                      LinkMessages::invalidDriveLink,
                      LinkMessages::sessionExpired,
                      LinkMessages::publicDriveKeyMissing,
                      LinkMessages::publicDriveKeyUnreadable,
                      LinkMessages::noConnection,
                      LinkMessages::googleTypeNeedsAccount,
                      LinkMessages::partialListing,
                      LinkMessages::unexpectedReply,
                      LinkMessages::droppedGoogleItems(1),
                      LinkMessages::droppedGoogleItems(3),
                      LinkMessages::dropboxHtml,
                      LinkMessages::dropboxRefused(403),
                      LinkMessages::dropboxUnchecked(500),
                      LinkMessages::dropboxMetadataUnchecked,
                      LinkMessages::dropboxUnreadablePrefix,
                      LinkMessages::dropboxFolderAsZip,
                      LinkMessages::oneDriveUnreadablePrefix,
                      LinkMessages::checkLinkFirst,
                      LinkMessages::selectAtLeastOne,
                      LinkMessages::foldersNotPreparedPrefix};
    // These four builders change their words with the item, so both genders are gathered, eight
    // texts in all. Checking the file form alone would miss a wrong article before "pasta".
    for (const DriveItem item : {DriveItem::file, DriveItem::folder}) {
        texts << LinkMessages::notShared(item) << LinkMessages::notFound(item) << LinkMessages::noPermission(item)
              << LinkMessages::unreadable(item, QStringLiteral("Motivo"), 401);
    }
    using LinkCase = OneDriveLinkError::Case;
    // The error types carry their text in description. unavailable() takes a status and so is
    // called apart, while the cases without an argument go through make() in the loop below.
    texts << OneDriveLinkError::unavailable(404).description;
    for (const LinkCase kind : {LinkCase::requiresPublicLink, LinkCase::folder, LinkCase::browserLibrary})
        texts << OneDriveLinkError::make(kind).description;
    using ShareCase = OneDriveShareError::Case;
    // The same split for the share API: two factories with an argument, then the plain cases. The
    // "x" is a filler detail chosen so that it cannot match the pattern of the accent test.
    texts << OneDriveShareError::unavailable(503).description << OneDriveShareError::apiChanged(QStringLiteral("x")).description;
    for (const ShareCase kind : {ShareCase::notFound, ShareCase::accessDenied, ShareCase::folder, ShareCase::downloadBlocked,
                                 ShareCase::timedOut, ShareCase::notConfigured})
        texts << OneDriveShareError::make(kind).description;
    return texts;
}

}

// Pins the exact wording, so a change to one of these texts has to be made here as well. The
// accent test further down is the wider net: it knows nothing of the right wording, but covers
// more texts.
TEST(LinkMessages, TheTextsOnceCopiedWithoutAccentsReadInCorrectPortuguese)
{
    // Left is the text as the program builds it, right the whole sentence expected, as UTF-8
    // bytes. Texts with two forms have a row for each: droppedGoogleItems(1) must give "1 item ...
    // não pode ser baixado" and droppedGoogleItems(3) "3 itens ... não podem ser baixados", so
    // noun, verb and participle all change. The names ending in Prefix end in a colon and a blank,
    // which belong to the text because the reason is appended right after them.
    const std::pair<QString, const char *> rows[] = {
        {LinkMessages::sessionExpired, "Sessão expirada. Faça login novamente."},
        {LinkMessages::noConnection, "Sem conexão com a internet. Verifique sua rede e tente novamente."},
        {LinkMessages::notFound(DriveItem::file), "Arquivo não encontrado. O link pode estar desatualizado."},
        {LinkMessages::notFound(DriveItem::folder), "Pasta não encontrada. O link pode estar desatualizado."},
        {LinkMessages::noPermission(DriveItem::file), "Sem permissão para acessar este arquivo. Verifique o link e seu acesso."},
        {LinkMessages::noPermission(DriveItem::folder), "Sem permissão para acessar esta pasta. Verifique o link e seu acesso."},
        {LinkMessages::unreadable(DriveItem::file, QStringLiteral("Invalid Credentials"), 401),
         "Erro ao ler informações do arquivo: Invalid Credentials (HTTP 401)"},
        {LinkMessages::unreadable(DriveItem::folder, LinkMessages::unexpectedReply, 200),
         "Erro ao ler informações da pasta: Resposta inesperada (HTTP 200)"},
        {LinkMessages::notShared(DriveItem::file),
         "Este arquivo não está compartilhado como \"qualquer pessoa com o link\". Entre com a conta Google que tem "
         "acesso para baixá-lo."},
        {LinkMessages::notShared(DriveItem::folder),
         "Esta pasta não está compartilhada como \"qualquer pessoa com o link\". Entre com a conta Google que tem "
         "acesso para baixá-la."},
        {LinkMessages::droppedGoogleItems(1), "1 item do Google (atalhos ou formulários) não pode ser baixado sem conta."},
        {LinkMessages::droppedGoogleItems(3), "3 itens do Google (atalhos ou formulários) não podem ser baixados sem conta."},
        {LinkMessages::dropboxHtml,
         "O Dropbox retornou uma página HTML em vez do arquivo. Use um link compartilhado com download liberado."},
        {LinkMessages::dropboxRefused(404), "Dropbox retornou HTTP 404. Verifique se o link está público e com download liberado."},
        {LinkMessages::dropboxUnchecked(500), "Dropbox retornou HTTP 500 na validação, mas o download ainda pode continuar."},
        {LinkMessages::dropboxMetadataUnchecked,
         "Não consegui validar os metadados do Dropbox agora, mas o download ainda pode continuar."},
        {LinkMessages::dropboxUnreadablePrefix, "Não foi possível ler este link do Dropbox: "},
        {LinkMessages::dropboxFolderAsZip, "Pastas do Dropbox serão baixadas como um arquivo .zip."},
        {LinkMessages::foldersNotPreparedPrefix, "Não foi possível preparar as pastas dentro do destino escolhido: "},
    };
    // The expected bytes are decoded as UTF-8 explicitly; read as Latin-1, "ã" would become two
    // characters and the rows with accents would fail.
    for (const auto &[text, expected] : rows)
        EXPECT_EQ(text, QString::fromUtf8(expected));
    EXPECT_EQ(LinkMessages::itemWord(DriveItem::file), QStringLiteral("arquivo"));
    EXPECT_EQ(LinkMessages::itemWord(DriveItem::folder), QStringLiteral("pasta"));
}

// The pattern matches whole words, ignoring case. Unicode properties make accented letters count
// as word characters: without them a boundary would fall after the "ã" of "não", and a correct
// "não pasta" would be caught as "o pasta". For the same reason "do pasta" and "no pasta" are
// listed beside "o pasta", which finds no boundary inside "do". "items" is there as the
// misspelling of "itens".
TEST(LinkMessages, NoTextOfLinksLacksItsAccentsOrMixesGenders)
{
    // Words as they read without their accents, and an article of the wrong
    // gender before "pasta".
    static const QRegularExpression unaccented(
        QStringLiteral("\\b(nao|possivel|informacoes|sessao|faca|permissao|conexao|pagina|validacao|serao|esta publico|"
                       "publico|items|voce|ja|disponivel|invalido|versao|sera|ate|tambem|configuracao|autorizacao|"
                       "este pasta|do pasta|no pasta|o pasta)\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // One loop over the gathered texts, with EXPECT rather than ASSERT, so a single run reports
    // all the faulty texts.
    for (const QString &text : everyLinkText()) {
        const QRegularExpressionMatch found = unaccented.match(text);
        // The message shows the fragment that matched before the full text, since a long sentence
        // alone would not tell which word tripped the pattern.
        EXPECT_FALSE(found.hasMatch()) << "\"" << found.captured().toStdString() << "\" in: " << text.toStdString();
    }
}
