// drive_upload: one local file into one Drive folder through the application's
// upload protocols, against any server that speaks the Drive v3 upload protocol
// (Google's, or the loopback fake of the tests and benchmarks).
//
//   drive_upload --endpoint-base URL --token TOKEN --parent FOLDER_ID [--chunk-mib N] FILE
//
// Prints the new file's id on success (exit 0); a Portuguese error on standard
// error otherwise (exit 1; 2 for bad arguments). Run again on the same file and
// folder, it continues an interrupted upload from its pending record in the data
// folder (KOVI_APP_SUPPORT, else $XDG_DATA_HOME/KoviRadurevava).
#include "DriveUploadTool.h"
#include "ToolText.h"

#include "foundation/TransferPersistenceStore.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpHeaders.h"
#include "uploads/protocol/DriveInputRules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <optional>

namespace {

const char *kUsage =
    "uso: drive_upload --endpoint-base URL --token TOKEN --parent ID_DA_PASTA [--chunk-mib N] ARQUIVO\n"
    "  --endpoint-base  raiz dos serviços do Google (https://www.googleapis.com) ou de um servidor compatível\n"
    "  --token          token de acesso (Bearer) da conta\n"
    "  --parent         id da pasta de destino no Drive (ou root)\n"
    "  --chunk-mib      tamanho dos blocos do envio retomável, de 1 a 256 MiB (padrão: o das configurações)\n";

[[noreturn]] void usageError(const QString &message)
{
    std::fprintf(stderr, "drive_upload: %s\n%s", message.toUtf8().constData(), kUsage);
    std::exit(2);
}

struct Arguments {
    QUrl endpointBase;
    QString token;
    QString parent;
    std::optional<qint64> chunkMiB;
    QString file;
};

Arguments parseArguments(const QStringList &arguments)
{
    Arguments parsed;
    bool haveBase = false;
    bool haveToken = false;
    bool haveParent = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString option = arguments.at(i);
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size())
                usageError(QStringLiteral("%1 precisa de um valor").arg(option));
            return arguments.at(++i);
        };
        if (option == QLatin1String("--endpoint-base")) {
            parsed.endpointBase = QUrl(value(), QUrl::StrictMode);
            haveBase = true;
        } else if (option == QLatin1String("--token")) {
            parsed.token = value();
            haveToken = true;
        } else if (option == QLatin1String("--parent")) {
            parsed.parent = value();
            haveParent = true;
        } else if (option == QLatin1String("--chunk-mib")) {
            bool ok = false;
            const qint64 mib = value().toLongLong(&ok);
            if (!ok || mib < 1 || mib > 256)
                usageError(QStringLiteral("--chunk-mib espera um número inteiro de 1 a 256"));
            parsed.chunkMiB = mib;
        } else if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (option.startsWith(QLatin1String("--"))) {
            usageError(QStringLiteral("opção desconhecida: %1").arg(option));
        } else if (parsed.file.isEmpty()) {
            parsed.file = option;
        } else {
            usageError(QStringLiteral("só um arquivo por vez"));
        }
    }
    if (!haveBase || !haveToken || !haveParent || parsed.file.isEmpty())
        usageError(QStringLiteral("faltam argumentos"));
    const QString scheme = parsed.endpointBase.scheme();
    if (!parsed.endpointBase.isValid() || parsed.endpointBase.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        usageError(QStringLiteral("--endpoint-base espera um endereço http(s) completo"));
    if (parsed.token.isEmpty() || !HttpHeaders::isValidValue(parsed.token.toUtf8()))
        usageError(QStringLiteral("--token inválido"));
    if (!DriveInputRules::isValidFolderID(parsed.parent))
        usageError(QStringLiteral("--parent não é um id de pasta do Drive"));
    return parsed;
}

QCoro::Task<void> upload(DriveUploadTool &tool, int &exitCode)
{
    exitCode = co_await tool.run();
    QCoreApplication::exit(exitCode);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kovi Radurevava"));
    const Arguments arguments = parseArguments(QCoreApplication::arguments());
    const QFileInfo file(arguments.file);
    if (!file.exists() || !file.isFile()) {
        std::fprintf(stderr, "drive_upload: %s\n",
                     QStringLiteral("O arquivo não existe ou não é um arquivo comum.").toUtf8().constData());
        return 1;
    }
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(arguments.endpointBase));

    DriveUploadTool::Options options;
    options.filePath = file.absoluteFilePath();
    options.folderID = arguments.parent;
    options.token = arguments.token;
    if (arguments.chunkMiB)
        options.chunkSize = *arguments.chunkMiB * 1024 * 1024;
    TransferPersistenceStore &store = TransferPersistenceStore::shared();
    DriveUploadTool tool(options, store);
    int exitCode = 1;
    QTimer::singleShot(0, &app, [&] { upload(tool, exitCode); });
    app.exec();
    store.flushSynchronously();
    if (exitCode == 0) {
        std::printf("%s\n", escapedField(tool.createdFileID().value_or(QString())).c_str());
        // The upload is forgotten only once its id is out: killed before that, the
        // next run finds the confirmed file through the record and prints it again.
        if (std::fflush(stdout) == 0)
            tool.forgetUpload();
    } else {
        // Drive's own message ("Erro 400: ...") is part of the text.
        std::fprintf(stderr, "drive_upload: %s\n", escapedField(tool.failureText()).c_str());
    }
    return exitCode;
}
