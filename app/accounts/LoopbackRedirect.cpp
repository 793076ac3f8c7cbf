#include "accounts/LoopbackRedirect.h"

#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

namespace LoopbackRedirect {

namespace {

const char kPageStyle[] =
    "*{margin:0;padding:0;box-sizing:border-box}"
    "body{background:#0f0f14;color:#fff;font-family:-apple-system,BlinkMacSystemFont,'SF Pro Display',sans-serif;"
    "display:flex;align-items:center;justify-content:center;min-height:100vh}"
    ".card{background:#1a1a24;border:1px solid #2a2a3a;border-radius:20px;padding:48px 56px;text-align:center;"
    "max-width:400px;width:90%;animation:fadeIn 0.4s ease}"
    "@keyframes fadeIn{from{opacity:0;transform:translateY(12px)}to{opacity:1;transform:translateY(0)}}"
    ".check-ring{width:56px;height:56px;border-radius:50%;background:linear-gradient(135deg,#4ade80,#22d3ee);"
    "display:flex;align-items:center;justify-content:center;margin:0 auto 28px;font-size:26px}"
    "h1{font-size:22px;font-weight:700;color:#f0f0ff;margin-bottom:10px;letter-spacing:-0.3px}"
    "p{font-size:14px;color:#8888aa;line-height:1.6;margin-bottom:32px}"
    ".badge{display:inline-block;background:rgba(108,99,255,0.15);border:1px solid rgba(108,99,255,0.35);"
    "color:#a78bfa;font-size:12px;font-weight:600;padding:6px 16px;border-radius:999px;letter-spacing:0.3px}"
    ".close-hint{margin-top:28px;font-size:12px;color:#555570}";

QByteArray response(const QByteArray &statusLine, const QByteArray &contentType, const QByteArray &body)
{
    return statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

}

HeadState headState(const QByteArray &buffer)
{
    if (buffer.size() > maxHeadBytes)
        return HeadState::tooLarge;
    if (!buffer.contains("\r\n\r\n"))
        return HeadState::incomplete;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(buffer);
    return decoder.hasError() ? HeadState::incomplete : HeadState::complete;
}

std::optional<QString> queryItemValue(const QString &name, const QString &encodedQuery)
{
    const QUrlQuery query(encodedQuery);
    for (const auto &[itemName, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (itemName == name)
            return value.isEmpty() ? std::nullopt : std::optional(value);
    }
    return std::nullopt;
}

std::optional<OAuthCallback> parseRedirect(const QString &head, const QString &expectedState)
{
    const qsizetype lineEnd = head.indexOf(QLatin1String("\r\n"));
    const QString requestLine = lineEnd < 0 ? head : head.left(lineEnd);
    const QStringList parts = requestLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts.at(0) != QLatin1String("GET") || !parts.at(1).startsWith(QLatin1Char('/')))
        return std::nullopt;

    // Characters beyond ASCII are taken as their UTF-8 bytes, percent-encoded;
    // anything else that is not valid in a URL (a stray "%") refuses the request.
    QByteArray target;
    for (const char c : parts.at(1).toUtf8()) {
        if (static_cast<unsigned char>(c) < 0x80)
            target.append(c);
        else
            target.append('%').append(QByteArray::number(static_cast<unsigned char>(c), 16).toUpper());
    }
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + target, QUrl::StrictMode);
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const QString query = url.query(QUrl::FullyEncoded);
    if (QUrlQuery(query).isEmpty())
        return std::nullopt;

    const auto code = queryItemValue(QStringLiteral("code"), query);
    const auto state = queryItemValue(QStringLiteral("state"), query);
    std::optional<OAuthCallback> callback;
    if (code && state) {
        callback = OAuthCallback::authorized(*code, *state);
    } else if (const auto error = queryItemValue(QStringLiteral("error"), query)) {
        callback = OAuthCallback::denied(*error, state);
    } else {
        return std::nullopt;
    }
    if (expectedState.isEmpty() || !callback->state || *callback->state != expectedState)
        return std::nullopt;
    return callback;
}

QByteArray completionPage(const OAuthCallback &callback)
{
    const bool authorized = callback.kind == OAuthCallback::Kind::authorized;
    const QString icon = authorized ? QStringLiteral("\u2713") : QStringLiteral("!");
    const QString title = authorized ? QStringLiteral("Autenticação concluída") : QStringLiteral("Acesso não concedido");
    const QString message =
        authorized ? QStringLiteral("Resposta do Google recebida. Volte ao Kovi Radurevava para concluir a conexão.")
                   : QStringLiteral("Volte ao Kovi Radurevava: lá explicamos como concluir a conexão.");
    const QString page = QStringLiteral("<!DOCTYPE html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
                                        "<title>Kovi Radurevava</title><style>")
                         + QString::fromLatin1(kPageStyle)
                         + QStringLiteral("</style></head><body><div class=\"card\"><div class=\"check-ring\">") + icon
                         + QStringLiteral("</div><h1>") + title + QStringLiteral("</h1><p>") + message
                         + QStringLiteral("</p><span class=\"badge\">Kovi Radurevava</span>"
                                          "<p class=\"close-hint\">Você já pode fechar esta janela</p></div></body></html>");
    return page.toUtf8();
}

QByteArray completionResponse(const OAuthCallback &callback)
{
    return response("HTTP/1.1 200 OK", "text/html", completionPage(callback));
}

QByteArray badRequestResponse()
{
    return response("HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", refusalText.toUtf8());
}

}
