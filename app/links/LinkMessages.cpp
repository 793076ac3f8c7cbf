/*
 * Builds the Portuguese sentences that depend on a value: the kind of item, an HTTP status, a
 * count or the state of the keyring. File and folder variants branch on one shared test, and the
 * pieces around the noun are chosen to agree with it in gender. The functions keep no state and
 * return finished text for the caller to publish.
 */
#include "links/LinkMessages.h"

namespace LinkMessages {

namespace {

bool isFolder(DriveItem item)
{
    return item == DriveItem::folder;
}

// "este arquivo" or "esta pasta".
QString thisItem(DriveItem item)
{
    return isFolder(item) ? QStringLiteral("esta pasta") : QStringLiteral("este arquivo");
}

}

QString itemWord(DriveItem item)
{
    return isFolder(item) ? QStringLiteral("pasta") : QStringLiteral("arquivo");
}

QString publicDriveKeyAbsent(bool keyringAnswered)
{
    return keyringAnswered ? publicDriveKeyMissing : publicDriveKeyUnreadable;
}

// The participle and the final pronoun both follow the noun, so one flag picks both: a folder
// gives "compartilhada ... baixá-la.", a file "compartilhado ... baixá-lo.".
QString notShared(DriveItem item)
{
    const bool folder = isFolder(item);
    return (folder ? QStringLiteral("Esta pasta não está compartilhada") : QStringLiteral("Este arquivo não está compartilhado"))
        + QStringLiteral(" como \"qualquer pessoa com o link\". Entre com a conta Google que tem acesso para ")
        + (folder ? QStringLiteral("baixá-la.") : QStringLiteral("baixá-lo."));
}

QString notFound(DriveItem item)
{
    return isFolder(item) ? QStringLiteral("Pasta não encontrada. O link pode estar desatualizado.")
                          : QStringLiteral("Arquivo não encontrado. O link pode estar desatualizado.");
}

QString noPermission(DriveItem item)
{
    return QStringLiteral("Sem permissão para acessar ") + thisItem(item)
        + QStringLiteral(". Verifique o link e seu acesso.");
}

// For a folder, the message "Backend Error" and status 500 this gives "Erro ao ler informações da
// pasta: Backend Error (HTTP 500)". The API's text is inserted as it came, untranslated.
QString unreadable(DriveItem item, const QString &apiMessage, int status)
{
    return QStringLiteral("Erro ao ler informações ") + (isFolder(item) ? QStringLiteral("da pasta") : QStringLiteral("do arquivo"))
        + QStringLiteral(": ") + apiMessage + QStringLiteral(" (HTTP ") + QString::number(status) + QLatin1Char(')');
}

QString droppedGoogleItems(int count)
{
    // Noun, verb and participle change together, and a count of 0 takes the plural. With 1 the
    // text reads "1 item do Google (atalhos ou formulários) não pode ser baixado sem conta."
    const bool plural = count != 1;
    return QString::number(count) + (plural ? QStringLiteral(" itens") : QStringLiteral(" item"))
        + QStringLiteral(" do Google (atalhos ou formulários) não pode") + (plural ? QStringLiteral("m") : QString())
        + QStringLiteral(" ser baixado") + (plural ? QStringLiteral("s") : QString()) + QStringLiteral(" sem conta.");
}

QString dropboxRefused(int status)
{
    return QStringLiteral("Dropbox retornou HTTP ") + QString::number(status)
        + QStringLiteral(". Verifique se o link está público e com download liberado.");
}

// Differs from dropboxRefused in its verdict: here the status came from the check alone, so the
// text leaves the download open.
QString dropboxUnchecked(int status)
{
    return QStringLiteral("Dropbox retornou HTTP ") + QString::number(status)
        + QStringLiteral(" na validação, mas o download ainda pode continuar.");
}

}
