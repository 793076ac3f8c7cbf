#include "platform/http/HttpError.h"

#include <curl/curl.h>

#include <cerrno>

HttpError HttpError::make(qint64 code, int posixErrno)
{
    HttpError error;
    error.code = code;
    error.posixErrno = posixErrno;
    if (code == UrlErrorCode::cannotWriteToFile && posixErrno == ENOSPC)
        error.message = QStringLiteral("Não há espaço suficiente no disco para gravar os dados recebidos.");
    else
        error.message = urlErrorText(code);
    return error;
}

HttpError HttpError::withMessage(qint64 code, const QString &message)
{
    HttpError error;
    error.code = code;
    error.message = message;
    return error;
}

HttpError HttpError::rejectedAtHead(HttpHeadRejection rejection)
{
    HttpError error = make(UrlErrorCode::badServerResponse);
    if (rejection.callerError && !rejection.callerError->description.isEmpty())
        error.message = rejection.callerError->description;
    error.headRejection = std::move(rejection);
    return error;
}

PlatformError HttpError::toPlatformError() const
{
    if (headRejection && headRejection->callerError)
        return *headRejection->callerError;
    PlatformError error = PlatformError::url(code, message);
    if (posixErrno != 0)
        error = error.withUnderlying(PlatformError::posix(posixErrno));
    return error;
}

QString urlErrorText(qint64 code)
{
    switch (code) {
    case UrlErrorCode::cancelled:
        return QStringLiteral("A solicitação foi cancelada.");
    case UrlErrorCode::badURL:
        return QStringLiteral("O endereço da solicitação é inválido.");
    case UrlErrorCode::timedOut:
        return QStringLiteral("A solicitação excedeu o tempo limite.");
    case UrlErrorCode::unsupportedURL:
        return QStringLiteral("Este tipo de endereço não é suportado.");
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
        return QStringLiteral("Não foi possível encontrar o servidor.");
    case UrlErrorCode::cannotConnectToHost:
        return QStringLiteral("Não foi possível conectar ao servidor.");
    case UrlErrorCode::networkConnectionLost:
        return QStringLiteral("A conexão de rede foi perdida.");
    case UrlErrorCode::httpTooManyRedirects:
        return QStringLiteral("O servidor redirecionou a solicitação vezes demais.");
    case UrlErrorCode::resourceUnavailable:
        return QStringLiteral("O recurso não está disponível.");
    case UrlErrorCode::notConnectedToInternet:
        return QStringLiteral("A conexão com a internet parece estar desligada.");
    case UrlErrorCode::badServerResponse:
    case UrlErrorCode::cannotParseResponse:
        return QStringLiteral("O servidor retornou uma resposta inválida.");
    case UrlErrorCode::userAuthenticationRequired:
        return QStringLiteral("É necessário autenticar-se.");
    case UrlErrorCode::cannotDecodeContentData:
        return QStringLiteral("Não foi possível decodificar os dados recebidos.");
    case UrlErrorCode::requestBodyStreamExhausted:
        return QStringLiteral("Não foi possível ler os dados a enviar.");
    case UrlErrorCode::appTransportSecurityRequiresSecureConnection:
        return QStringLiteral("Conexões sem criptografia não são permitidas para este servidor.");
    case UrlErrorCode::fileDoesNotExist:
        return QStringLiteral("O arquivo a enviar não existe.");
    case UrlErrorCode::noPermissionsToReadFile:
        return QStringLiteral("Sem permissão para ler o arquivo a enviar.");
    case UrlErrorCode::dataLengthExceedsMaximum:
        return QStringLiteral("A resposta do servidor é grande demais.");
    case UrlErrorCode::secureConnectionFailed:
        return QStringLiteral("Não foi possível estabelecer uma conexão segura com o servidor.");
    case UrlErrorCode::serverCertificateHasBadDate:
    case UrlErrorCode::serverCertificateUntrusted:
    case UrlErrorCode::serverCertificateHasUnknownRoot:
        return QStringLiteral("O certificado do servidor não é confiável.");
    case UrlErrorCode::clientCertificateRejected:
        return QStringLiteral("O servidor recusou o certificado do cliente.");
    case UrlErrorCode::cannotWriteToFile:
        return QStringLiteral("Não foi possível gravar os dados recebidos no disco.");
    default:
        break;
    }
    return QStringLiteral("Ocorreu um erro desconhecido de rede.");
}

qint64 urlErrorCodeForCurl(int curlCode, int osErrno)
{
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return UrlErrorCode::unsupportedURL;
    case CURLE_URL_MALFORMAT:
        return UrlErrorCode::badURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return osErrno == ENETUNREACH || osErrno == ENETDOWN ? UrlErrorCode::notConnectedToInternet
                                                              : UrlErrorCode::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
    case CURLE_QUIC_CONNECT_ERROR:
        return osErrno == ENETUNREACH || osErrno == ENETDOWN ? UrlErrorCode::notConnectedToInternet
                                                              : UrlErrorCode::cannotConnectToHost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_RANGE_ERROR:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return UrlErrorCode::badServerResponse;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return UrlErrorCode::networkConnectionLost;
    case CURLE_WRITE_ERROR:
        return UrlErrorCode::cannotWriteToFile;
    case CURLE_READ_ERROR:
    case CURLE_SEND_FAIL_REWIND:
        return UrlErrorCode::requestBodyStreamExhausted;
    case CURLE_OPERATION_TIMEDOUT:
        return UrlErrorCode::timedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return UrlErrorCode::httpTooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK:
        return UrlErrorCode::cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return UrlErrorCode::secureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return UrlErrorCode::serverCertificateUntrusted;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT:
        return UrlErrorCode::clientCertificateRejected;
    case CURLE_BAD_CONTENT_ENCODING:
        return UrlErrorCode::cannotDecodeContentData;
    case CURLE_FILESIZE_EXCEEDED:
        return UrlErrorCode::dataLengthExceedsMaximum;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        return UrlErrorCode::userAuthenticationRequired;
    default:
        return UrlErrorCode::unknown;
    }
}
