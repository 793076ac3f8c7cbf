/*
 * Turns errno values into Portuguese phrases. posixErrorText() picks the phrase in a switch, and
 * posixErrorSentence() derives the sentence from that result, so a change to a phrase reaches
 * both. A new phrase must not be empty, must start in lower case and must have no final full stop,
 * or one of the two forms comes out wrong.
 */
#include "platform/PosixErrorText.h"

#include <cerrno>

QString posixErrorText(int errnoValue)
{
    // Linux gives some errors two names with one value, such as EAGAIN and EWOULDBLOCK, EDEADLK
    // and EDEADLOCK, or EOPNOTSUPP and ENOTSUP. Adding the second name as a case would be a
    // duplicate label and would not compile.
    switch (errnoValue) {
    case EPERM:
        return QStringLiteral("operação não permitida");
    case ENOENT:
        return QStringLiteral("arquivo ou pasta não encontrado");
    case ESRCH:
        return QStringLiteral("processo não encontrado");
    case EINTR:
        return QStringLiteral("operação interrompida");
    case EIO:
        return QStringLiteral("erro de leitura ou gravação no disco");
    case ENXIO:
        return QStringLiteral("dispositivo ou endereço inexistente");
    case E2BIG:
        return QStringLiteral("lista de argumentos longa demais");
    case ENOEXEC:
        return QStringLiteral("formato de programa inválido");
    case EBADF:
        return QStringLiteral("descritor de arquivo inválido");
    case ECHILD:
        return QStringLiteral("nenhum processo filho");
    case EAGAIN:
        return QStringLiteral("recurso temporariamente indisponível");
    case ENOMEM:
        return QStringLiteral("memória insuficiente");
    case EACCES:
        return QStringLiteral("permissão negada");
    case EFAULT:
        return QStringLiteral("endereço inválido");
    case EBUSY:
        return QStringLiteral("o recurso está ocupado");
    case EEXIST:
        return QStringLiteral("o arquivo já existe");
    // Comes from a rename or hard link between two mounted file systems, which may even lie on the
    // same physical disk.
    case EXDEV:
        return QStringLiteral("os itens estão em discos diferentes");
    case ENODEV:
        return QStringLiteral("dispositivo inexistente");
    case ENOTDIR:
        return QStringLiteral("um item do caminho não é uma pasta");
    case EISDIR:
        return QStringLiteral("o item é uma pasta");
    case EINVAL:
        return QStringLiteral("argumento inválido");
    // The limit of the whole system; EMFILE below is the limit of this process alone.
    case ENFILE:
        return QStringLiteral("arquivos abertos demais no sistema");
    case EMFILE:
        return QStringLiteral("arquivos abertos demais");
    case ENOTTY:
        return QStringLiteral("operação imprópria para o dispositivo");
    // Typical of opening a program file for writing while it is being run.
    case ETXTBSY:
        return QStringLiteral("o arquivo está em uso");
    case EFBIG:
        return QStringLiteral("arquivo grande demais");
    case ENOSPC:
        return QStringLiteral("não há espaço livre no disco");
    case ESPIPE:
        return QStringLiteral("posicionamento inválido no arquivo");
    case EROFS:
        return QStringLiteral("o disco é somente leitura");
    case EMLINK:
        return QStringLiteral("links demais para o arquivo");
    case EPIPE:
        return QStringLiteral("a outra ponta fechou a conexão");
    case ERANGE:
        return QStringLiteral("valor fora do intervalo");
    case EDEADLK:
        return QStringLiteral("o recurso ficaria travado");
    case ENAMETOOLONG:
        return QStringLiteral("nome de arquivo longo demais");
    case ENOLCK:
        return QStringLiteral("não há travas de arquivo disponíveis");
    case ENOSYS:
        return QStringLiteral("função não disponível neste sistema");
    case ENOTEMPTY:
        return QStringLiteral("a pasta não está vazia");
    // Reported for too many links in one lookup, and also when O_NOFOLLOW meets a single link, so
    // the phrase speaks of a link and not of a loop.
    case ELOOP:
        return QStringLiteral("há um link simbólico no caminho");
    // Also what reading an extended attribute that the file does not have reports.
    case ENODATA:
        return QStringLiteral("não há dados disponíveis");
    // Two different numbers on Linux that mean the same to the user.
    case ETIME:
    case ETIMEDOUT:
        return QStringLiteral("o tempo de espera se esgotou");
    case EOVERFLOW:
        return QStringLiteral("valor grande demais para o tipo de dado");
    case EILSEQ:
        return QStringLiteral("sequência de bytes inválida");
    case ENOTSOCK:
        return QStringLiteral("o item não é um soquete");
    case EADDRINUSE:
        return QStringLiteral("o endereço já está em uso");
    case EADDRNOTAVAIL:
        return QStringLiteral("o endereço não está disponível");
    case ENETDOWN:
        return QStringLiteral("a rede está desligada");
    case ENETUNREACH:
        return QStringLiteral("a rede está inalcançável");
    case ECONNABORTED:
        return QStringLiteral("a conexão foi interrompida");
    case ECONNRESET:
        return QStringLiteral("a conexão foi reiniciada pela outra ponta");
    case ENOBUFS:
        return QStringLiteral("memória de rede insuficiente");
    case ENOTCONN:
        return QStringLiteral("não há conexão");
    case ECONNREFUSED:
        return QStringLiteral("a conexão foi recusada");
    case EHOSTUNREACH:
        return QStringLiteral("o servidor está inalcançável");
    case ESTALE:
        return QStringLiteral("o arquivo não está mais disponível no servidor de arquivos");
    // The user's quota is used up although the disk itself may have room. isDiskFullError() looks
    // for ENOSPC and does not match this number.
    case EDQUOT:
        return QStringLiteral("a cota de disco acabou");
    case ECANCELED:
        return QStringLiteral("operação cancelada");
    case EOPNOTSUPP:
        return QStringLiteral("operação não suportada");
    // Numbers without a phrase, zero and negative ones included, leave the switch and are named by
    // value: 0 gives "erro do sistema 0".
    default:
        break;
    }
    return QStringLiteral("erro do sistema %1").arg(errnoValue);
}

QString posixErrorSentence(int errnoValue)
{
    QString text = posixErrorText(errnoValue);
    // Indexing the first character needs a text that is not empty, which each branch of
    // posixErrorText() provides. ENOENT becomes "Arquivo ou pasta não encontrado."
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}
