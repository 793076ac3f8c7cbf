#include "drive/DriveErrorBody.h"
#include "platform/http/RetryAfter.h"
#include "uploads/protocol/UploadError.h"
#include "uploads/protocol/UploadFailureTexts.h"
#include "uploads/protocol/UploadTask.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using UploadFailureTexts::userMessageForNetworkError;
using UploadFailureTexts::userMessageForUploadHttpStatus;

std::optional<QString> noText()
{
    return std::nullopt;
}

std::optional<QString> someText(const char *value)
{
    return QString::fromUtf8(value);
}

QByteArray driveError(const char *reason, const char *message)
{
    return QByteArray(R"({"error":{"code":403,"message":")") + message + R"(","errors":[{"domain":"global","reason":")"
           + reason + R"("}]}})";
}

}

TEST(UploadErrorTexts, EveryCaseHasItsPortugueseTextAndAPlatformIdentity)
{
    struct Case {
        UploadError error;
        const char *text;
        const char *caseName;
    };
    const Case cases[] = {
        {UploadError::httpError(404, someText("Arquivo sumiu")), "Erro 404: Arquivo sumiu", "httpError"},
        {UploadError::httpError(404, noText()), "Servidor retornou erro 404", "httpError"},
        // A reply's error reads as Drive's message, never as its JSON.
        {UploadError::httpErrorOfReply(400, driveError("badRequest", "Invalid multipart request")),
         "Erro 400: Invalid multipart request", "httpError"},
        {UploadError::httpErrorOfReply(502, "  Bad Gateway\n"), "Erro 502: Bad Gateway", "httpError"},
        {UploadError::httpErrorOfReply(503, ""), "Servidor retornou erro 503", "httpError"},
        {UploadError::localFileChangedAfterCompletion(someText("abc")),
         "O arquivo local mudou no fim do envio. A cópia recém-enviada não será tratada como concluída.",
         "localFileChangedAfterCompletion"},
        {UploadError::make(UploadError::Case::expiredResumableSession),
         "A sessão de upload expirou. O app reiniciou o envio.", "expiredResumableSession"},
        {UploadError::make(UploadError::Case::invalidResumeResponse),
         "O Drive não confirmou o ponto de retomada do upload.", "invalidResumeResponse"},
        {UploadError::make(UploadError::Case::invalidRemoteResponse),
         "O Drive retornou uma resposta incompleta. Nenhum novo item foi criado.", "invalidRemoteResponse"},
        {UploadError::make(UploadError::Case::localReadFailed), "Não foi possível ler o próximo bloco do arquivo.",
         "localReadFailed"},
        {UploadError::make(UploadError::Case::localFileChanged),
         "O arquivo local mudou durante o envio. A retomada anterior foi descartada por segurança.",
         "localFileChanged"},
        {UploadError::make(UploadError::Case::driveStorageFull),
         "O Google Drive desta conta está sem espaço. Libere espaço ou use outra conta e tente de novo.",
         "driveStorageFull"},
        {UploadError::make(UploadError::Case::confirmedSourceChanged),
         "O item mudou depois que o envio foi confirmado no Kovi Radurevava (foi trocado, alterado ou substituído "
         "por um link), por isso não foi enviado. Peça o envio de novo se ainda quiser enviá-lo.",
         "confirmedSourceChanged"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.text));
        const PlatformError platform = c.error.toPlatformError();
        EXPECT_EQ(platform.typeName, QStringLiteral("KoviRadurevava.UploadError"));
        EXPECT_EQ(platform.caseName, QString::fromLatin1(c.caseName));
        EXPECT_EQ(platform.description, QString::fromUtf8(c.text));
    }
}

TEST(UploadErrorTexts, HttpFailuresReadReasonThenStatusAndSayWhetherARetryCanHelp)
{
    struct Case {
        int status;
        std::optional<QString> reason;
        std::optional<QString> message;
        const char *expected;
        bool isFinal;
    };
    const char *full = "O Google Drive desta conta está sem espaço. Libere espaço ou use outra conta e tente de novo.";
    const char *permission = "Esta conta não tem permissão para enviar arquivos nesta pasta do Drive. Escolha outra "
                             "pasta ou use a conta dona dela.";
    const char *missing = "A pasta de destino não existe mais no Drive ou esta conta não tem acesso a ela.";
    const Case cases[] = {
        {404, someText("storageQuotaExceeded"), noText(), full, true},
        {403, someText("teamDriveFileLimitExceeded"), noText(), full, true},
        {404, someText("forbidden"), noText(), permission, true},
        {403, someText("cannotAddParent"), noText(), permission, true},
        {404, someText("userRateLimitExceeded"), noText(), missing, true},
        {404, noText(), noText(), missing, true},
        {403, someText("rateLimitExceeded"), noText(),
         "O Google está limitando os envios desta conta. Se muitos arquivos grandes foram enviados nas últimas 24 "
         "horas, pode ser o limite diário de 750 GB do Google Drive, que libera sozinho em até 24 horas. "
         "(rateLimitExceeded)",
         false},
        {403, noText(), noText(), "Servidor rejeitou upload (HTTP 403)", false},
        {500, someText("backendError"), someText("Falhou"), "Servidor rejeitou upload (HTTP 500): backendError — Falhou", false},
        {400, noText(), someText("Nome inválido"), "Servidor rejeitou upload (HTTP 400): Nome inválido", false},
        // Reasons compare exactly.
        {403, someText("StorageQuotaExceeded"), noText(), "Servidor rejeitou upload (HTTP 403): StorageQuotaExceeded", false},
    };
    for (const Case &c : cases) {
        const auto answer = userMessageForUploadHttpStatus(c.status, c.reason, c.message);
        EXPECT_EQ(answer.text, QString::fromUtf8(c.expected)) << c.status;
        EXPECT_EQ(answer.isFinal, c.isFinal) << c.expected;
    }
}

TEST(UploadErrorTexts, NetworkFailuresAreToldByKind)
{
    struct Case {
        UploadFailure failure;
        const char *expected;
    };
    const Case cases[] = {
        {PlatformError::url(UrlErrorCode::networkConnectionLost, QStringLiteral("x")),
         "A conexão caiu durante o envio. O app vai tentar novamente quando possível."},
        {PlatformError::url(UrlErrorCode::timedOut, QStringLiteral("x")), "A conexão demorou demais para responder."},
        {PlatformError::url(UrlErrorCode::notConnectedToInternet, QStringLiteral("x")), "Sem conexão com a internet."},
        {PlatformError::url(UrlErrorCode::cannotFindHost, QStringLiteral("x")),
         "Não foi possível conectar ao servidor do Drive."},
        {PlatformError::url(UrlErrorCode::cannotConnectToHost, QStringLiteral("x")),
         "Não foi possível conectar ao servidor do Drive."},
        {PlatformError::url(UrlErrorCode::userAuthenticationRequired, QStringLiteral("x")),
         "Autenticação necessária. Reconecte a conta e tente novamente."},
        {PlatformError::url(UrlErrorCode::secureConnectionFailed, QStringLiteral("Conexão segura falhou.")),
         "Conexão segura falhou."},
        {UploadError::make(UploadError::Case::localReadFailed), "Não foi possível ler o próximo bloco do arquivo."},
        {PlatformError::posix(ENOENT, QStringLiteral("O arquivo não existe mais.")), "O arquivo não existe mais."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(userMessageForNetworkError(c.failure), QString::fromUtf8(c.expected));
    EXPECT_TRUE(UploadFailure::cancellation().isCancellation());
    EXPECT_TRUE(UploadFailure::fromHttp(HttpError::make(UrlErrorCode::cancelled)).isCancellation());
    EXPECT_FALSE(UploadFailure::badServerResponse().isCancellation());
}

TEST(DriveErrorBodies, SnippetIsTrimmedCutAtWholeCharactersAndNeverCarriesAnAddress)
{
    EXPECT_EQ(DriveErrorBody::uploadErrorBodySnippet(""), std::nullopt);
    EXPECT_EQ(DriveErrorBody::uploadErrorBodySnippet(" \n\t "), std::nullopt);
    EXPECT_EQ(DriveErrorBody::uploadErrorBodySnippet("\xff\xfe not utf-8"), std::nullopt);
    EXPECT_EQ(DriveErrorBody::uploadErrorBodySnippet("\n  Falhou  \r\n"), QStringLiteral("Falhou"));

    // 1000 characters, each "é" followed by a combining accent: 240 whole ones stay.
    QString long1000;
    for (int i = 0; i < 1000; ++i)
        long1000 += QStringLiteral("e\u0301");
    const auto cut = DriveErrorBody::uploadErrorBodySnippet(long1000.toUtf8());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 480);
    EXPECT_TRUE(cut->endsWith(QStringLiteral("e\u0301")));

    // An error page that repeats the session's address loses it, even cut short.
    const QByteArray page = "<p>The requested URL <code>/upload/drive/v3/files?uploadType=resumable&amp;upload_id="
                            "ADPycdsegredo</code> was not found. See https://www.googleapis.com/upload?upload_id=XYZ";
    const auto snippet = DriveErrorBody::uploadErrorBodySnippet(page);
    ASSERT_TRUE(snippet);
    EXPECT_FALSE(snippet->contains(QStringLiteral("ADPycdsegredo")));
    EXPECT_FALSE(snippet->contains(QStringLiteral("XYZ")));
    EXPECT_FALSE(snippet->contains(QStringLiteral("https://")));
}

TEST(DriveErrorBodies, ReasonAndMessageComeFromTheErrorObjectOnly)
{
    struct Case {
        QByteArray body;
        std::optional<QString> reason;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {driveError("storageQuotaExceeded", "Cheio"), someText("storageQuotaExceeded"), someText("Cheio")},
        {R"({"error":{"errors":[{"domain":"global"},{"reason":"segunda"}],"status":"PERMISSION_DENIED"}})",
         someText("segunda"), noText()},
        {R"({"error":{"errors":[{"domain":"global"}],"status":"PERMISSION_DENIED","message":""}})",
         someText("PERMISSION_DENIED"), noText()},
        {R"({"error":"invalid_grant"})", noText(), noText()},
        {R"({"error":{"errors":"nada","message":"Só a mensagem"}})", noText(), someText("Só a mensagem")},
        {"not json", noText(), noText()},
        {"", noText(), noText()},
        {"[1,2]", noText(), noText()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DriveErrorBody::driveErrorReason(c.body), c.reason) << c.body.constData();
        EXPECT_EQ(DriveErrorBody::driveErrorMessage(c.body), c.message) << c.body.constData();
    }
}

TEST(RetryAfterHeader, SecondsAndFutureDatesUpTo120SecondsEverythingElseNothing)
{
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0), QTimeZone::utc());
    struct Case {
        std::optional<QByteArray> header;
        std::optional<double> wait;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QByteArray(""), std::nullopt},
        {QByteArray("   "), std::nullopt},
        {QByteArray("7"), 7.0},
        {QByteArray(" 2.5\t"), 2.5},
        {QByteArray("0"), 0.0},
        {QByteArray("300"), 120.0},
        {QByteArray("-5"), std::nullopt},
        {QByteArray("5\n"), std::nullopt}, // a line end is no blank
        {QByteArray("cinco"), std::nullopt},
        {QByteArray("Wed, 01 May 2024 12:00:30 GMT"), 30.0},
        {QByteArray("Wed, 01 May 2024 13:00:00 GMT"), 120.0},
        {QByteArray("Wed, 01 May 2024 11:59:00 GMT"), std::nullopt},
        {QByteArray("Wed, 01 May 2024 12:00:00 GMT"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RetryAfter::retryAfterDelay(c.header, now), c.wait) << (c.header ? c.header->constData() : "(none)");
}

TEST(UploadTaskStates, StartingAndRetryingStates)
{
    UploadTask task;
    const QDateTime start = QDateTime::currentDateTime();
    task.markStarting(start, 60, 50);
    EXPECT_EQ(task.bytesUploaded, 50);
    EXPECT_EQ(task.bytesTotal, 50);
    EXPECT_DOUBLE_EQ(task.progress, 0.99);
    EXPECT_EQ(task.phaseMessage, QStringLiteral("Retomando envio"));
    EXPECT_EQ(task.startedAt, start);

    task.markStarting(start, 0, 0);
    EXPECT_DOUBLE_EQ(task.progress, 0.0);
    EXPECT_EQ(task.phaseMessage, QStringLiteral("Enviando"));
    task.markStarting(start, 25, 100);
    EXPECT_DOUBLE_EQ(task.progress, 0.25);

    task.markRetrying(2, 3, QStringLiteral("Falhou"));
    EXPECT_EQ(task.status, UploadTask::Status::failed(QStringLiteral("Tentativa 2/3: Falhou")));
    EXPECT_EQ(task.phaseMessage, QStringLiteral("Tentando novamente"));
}
