#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <chrono>
#include <optional>

// The framing of control.sock, shared by the server and its tests: one JSON
// object and a line feed each way per connection (kovi-mcp writes exactly that
// and reads up to the reply's line feed). A request ends at its first line feed,
// at the end of the stream, at the reading limit or when the client has been
// silent or slow past the receive time; whatever arrived by then is parsed.
namespace ControlWire {

// A request larger than this stops being read; the reply is then based on what
// was read (normally "Pedido inválido.").
inline constexpr qsizetype requestLimit = 999'999;
inline constexpr qsizetype readSize = 4096;
inline constexpr std::chrono::milliseconds sendTime{10'000};

inline const QString invalidRequest = QStringLiteral("Pedido inválido.");
inline const QString unknownCommand = QStringLiteral("Comando desconhecido.");
inline const QString couldNotRun = QStringLiteral("Não foi possível executar o pedido.");
// As many requests are arriving or waiting for a worker as the server lets
// wait; this connection is answered at once instead of waiting behind them.
inline const QString busy =
    QStringLiteral("O Kovi Radurevava está ocupado com outros pedidos. Tente de novo em instantes.");

// The bytes of one request up to (not including) its first line feed, or all of
// them when none came. Bytes after the line feed are not part of the request.
QByteArray requestLine(const QByteArray &received);

// The request object; none for anything else (invalid JSON, an array, a scalar,
// nothing, text after the object).
std::optional<QJsonObject> parseRequest(const QByteArray &line);

QJsonObject success(const QJsonObject &result);
QJsonObject failure(const QString &message);
// Compact JSON followed by one line feed.
QByteArray encodeReply(const QJsonObject &reply);

// Takes what has arrived on a non-blocking connection into `received`, without
// waiting. True once the request is whole: a line feed came (wherever it falls
// in a read), the stream ended or failed, or more than requestLimit bytes are
// held (the size is tested before each read, so at most one read more). False
// while more may come.
bool readArrived(int descriptor, QByteArray &received);

enum class Sending { done, waiting, failed };
// Sends what the peer takes now of `bytes` from `sent` on, without waiting and
// never raising SIGPIPE; `sent` grows by what went.
Sending sendArrived(int descriptor, const QByteArray &bytes, qsizetype &sent);

}
