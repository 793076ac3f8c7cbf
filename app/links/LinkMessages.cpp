#include "links/LinkMessages.h"

namespace LinkMessages {

QString notShared(const QString &itemWord)
{
    return QStringLiteral("Este ") + itemWord
        + QStringLiteral(" não está compartilhado como \"qualquer pessoa com o link\". Entre com a conta Google que "
                         "tem acesso para baixá-lo.");
}

QString notFound(const QString &itemWord)
{
    QString word = itemWord;
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word + QStringLiteral(" nao encontrado. O link pode estar desatualizado.");
}

QString noPermission(const QString &itemWord)
{
    return QStringLiteral("Sem permissao para acessar este %1. Verifique o link e seu acesso.").arg(itemWord);
}

QString unreadable(const QString &itemWord, const QString &apiMessage, int status)
{
    return QStringLiteral("Erro ao ler informacoes do ") + itemWord + QStringLiteral(": ") + apiMessage
        + QStringLiteral(" (HTTP ") + QString::number(status) + QLatin1Char(')');
}

QString droppedGoogleItems(int count)
{
    const bool plural = count != 1;
    return QString::number(count) + QStringLiteral(" item") + (plural ? QStringLiteral("s") : QString())
        + QStringLiteral(" do Google (atalhos ou formulários) não pode") + (plural ? QStringLiteral("m") : QString())
        + QStringLiteral(" ser baixado") + (plural ? QStringLiteral("s") : QString()) + QStringLiteral(" sem conta.");
}

QString dropboxRefused(int status)
{
    return QStringLiteral("Dropbox retornou HTTP ") + QString::number(status)
        + QStringLiteral(". Verifique se o link esta publico e com download liberado.");
}

QString dropboxUnchecked(int status)
{
    return QStringLiteral("Dropbox retornou HTTP ") + QString::number(status)
        + QStringLiteral(" na validacao, mas o download ainda pode continuar.");
}

}
