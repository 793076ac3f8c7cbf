// drive_list: lists one Drive place through the application's Drive client (the same
// requests, paging and order as the browser) from any server that speaks Drive v3,
// and prints one line per item: id, name, MIME type, size and MD5, tab-separated,
// in the order the browser shows them. On standard error: the number of requests
// and the time from the first request to the list being in the model. It is the
// driver of the Drive listing benchmark and a check of the client against other
// Drive-compatible servers. Exit 0 with the list, 1 with the client's Portuguese
// message, 2 for bad arguments.
#include "ToolText.h"
#include "accounts/AccessTokenProvider.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveService.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace {

const char *kUsage = R"(uso: drive_list --endpoint-base URL --token TOKEN [--page-size N] PASTA

PASTA   o id de uma pasta, root, shared-with-me, starred ou search:TEXTO
URL     a base sob a qual está /drive/v3 (https://www.googleapis.com para o Google;
        http só para endereços deste computador)
TOKEN   um token de acesso OAuth com acesso ao Drive
--page-size  itens por página (padrão 1000, o que o aplicativo usa)

Saída: uma linha por item, "id<TAB>nome<TAB>tipo MIME<TAB>tamanho<TAB>MD5".
Erro padrão: "requests=N time_ms=T" (do primeiro pedido até a lista no modelo).
)";

[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "drive_list: " << message << "\n\n" << kUsage;
    std::exit(2);
}

// The one token the command line gave.
class CommandLineToken final : public AccessTokenProvider
{
public:
    explicit CommandLineToken(QString token) : m_token(std::move(token)) {}
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        co_return given();
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override { co_return given(); }

private:
    // A copy: g++ 12 moves from a member named in co_return.
    std::optional<QString> given() const { return m_token; }

    QString m_token;
};

struct Arguments
{
    QUrl endpointBase;
    QString token;
    int pageSize = DriveRequests::defaultPageSize;
    QString place;
};

Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                usageError(argument.toStdString() + " espera um valor");
            return arguments[++i];
        };
        if (argument == QLatin1String("--endpoint-base"))
            parsed.endpointBase = QUrl(value(), QUrl::StrictMode);
        else if (argument == QLatin1String("--token"))
            parsed.token = value();
        else if (argument == QLatin1String("--page-size")) {
            bool ok = false;
            parsed.pageSize = value().toInt(&ok);
            if (!ok || parsed.pageSize < 1 || parsed.pageSize > 1000)
                usageError("--page-size espera um número de 1 a 1000");
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::cout << kUsage;
            std::exit(0);
        } else if (argument.startsWith(QLatin1String("--")))
            usageError("opção desconhecida: " + argument.toStdString());
        else if (parsed.place.isEmpty())
            parsed.place = argument;
        else
            usageError("só uma PASTA por vez");
    }
    if (!parsed.endpointBase.isValid() || parsed.endpointBase.isRelative()
        || (parsed.endpointBase.scheme() != QLatin1String("https") && parsed.endpointBase.scheme() != QLatin1String("http")))
        usageError("--endpoint-base espera um endereço http(s) absoluto");
    if (parsed.token.isEmpty())
        usageError("--token é obrigatório");
    if (parsed.place.isEmpty())
        usageError("falta a PASTA");
    return parsed;
}

QCoro::Task<void> listPlace(DriveService &client, QString place)
{
    if (place == QLatin1String("shared-with-me"))
        co_await client.openSharedWithMe();
    else if (place == QLatin1String("starred"))
        co_await client.openStarred();
    else if (place.startsWith(QLatin1String("search:")))
        co_await client.performSearch(place.mid(7));
    else
        co_await client.loadFolder(place);
}

struct Run
{
    DriveService *client;
    QString place;
    QElapsedTimer clock;
    std::optional<qint64> assignedAfterNs; // when the list reached the model
    std::atomic<int> requests = 0;
};

// Lists, prints and ends the event loop with the exit code.
QCoro::Task<void> listAndPrint(Run *run)
{
    run->clock.start();
    co_await listPlace(*run->client, run->place);
    const qint64 elapsedNs = run->assignedAfterNs.value_or(run->clock.nsecsElapsed());
    int exitCode = 0;
    if (run->client->error()) {
        // The server's own message (or its error page) is part of this line.
        std::cerr << escapedField(*run->client->error()) << "\n";
        exitCode = 1;
    } else {
        const QList<DriveFile> &files = run->client->files();
        // Written in small blocks through one buffer: a buffer for the whole listing
        // would be a megabyte of fresh memory to fault in first.
        constexpr std::size_t kBlock = 64 * 1024;
        std::string out;
        out.reserve(kBlock + 4096);
        for (const DriveFile &file : files) {
            if (out.size() >= kBlock) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
            for (const QString *field : {&file.id, &file.name, &file.mimeType}) {
                appendEscapedField(out, *field);
                out += '\t';
            }
            if (file.size)
                appendEscapedField(out, *file.size);
            out += '\t';
            if (file.md5Checksum)
                appendEscapedField(out, *file.md5Checksum);
            out += '\n';
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    std::fprintf(stderr, "requests=%d time_ms=%.3f\n", run->requests.load(), double(elapsedNs) / 1e6);
    QCoreApplication::exit(exitCode);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Arguments arguments = parse(QCoreApplication::arguments());
    // Plain http reaches this computer only (the loopback fakes); UrlPolicy refuses
    // it for any other host.
    UrlPolicy::setLoopbackHttpAllowed(true);

    HttpSession session;
    Run run;
    const DriveTransport counted = [&session, &run](HttpRequest request, std::stop_token stop) {
        ++run.requests;
        return session.send(std::move(request), std::move(stop));
    };
    CommandLineToken token(arguments.token);
    DriveService client({GoogleEndpoints::forBase(arguments.endpointBase).driveApi, token, [] { return false; },
                         counted, counted, nullptr, arguments.pageSize});
    run.client = &client;
    run.place = arguments.place;
    QObject::connect(&client, &DriveService::filesChanged, &app,
                     [&run] { run.assignedAfterNs = run.clock.nsecsElapsed(); });

    QTimer::singleShot(0, &app, [&run] { listAndPrint(&run); });
    const int exitCode = app.exec();
    // Everything is printed and flushed: the process ends here, and its memory goes
    // back with it rather than record by record (ten thousand records take longer to
    // free than the system takes to drop them).
    std::fflush(stdout);
    std::_Exit(exitCode);
}
