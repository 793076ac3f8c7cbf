#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadFormatters.h"
#include "downloads/engine/DownloadHolders.h"
#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/OneDriveLinkError.h"
#include "links/OneDriveShareError.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace {

constexpr qint64 MiB = 1024 * 1024;

}

TEST(SegmentedByteRangeSplit, PartsCoverTheFileWithTheRemainderInTheLast)
{
    struct Case {
        qint64 total;
        qint64 count;
        qint64 firstLength;
        qint64 lastLength;
    };
    const Case cases[] = {
        {100 * MiB, 2, 50 * MiB, 50 * MiB},
        {128 * MiB, 2, 64 * MiB, 64 * MiB},
        {128 * MiB + 1, 3, 44739243, 44739243},
        {128 * MiB + 2, 3, 44739243, 44739244},
        {300LL * 1024 * MiB, 4096, 78643200, 78643200},
        {1, 2, 0, 1}, // smaller than two bytes: the first part is empty, the split still covers the file
    };
    for (const Case &c : cases) {
        const auto parts = SegmentedByteRange::split(c.total, segmentedPartSize);
        ASSERT_EQ(static_cast<qint64>(parts.size()), c.count) << c.total;
        EXPECT_EQ(parts.front().start, 0);
        EXPECT_EQ(parts.front().length(), c.firstLength) << c.total;
        EXPECT_EQ(parts.back().end, c.total - 1);
        EXPECT_EQ(parts.back().length(), c.lastLength) << c.total;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].start, parts[i - 1].end + 1);
            EXPECT_EQ(parts[i].index, static_cast<qint64>(i));
        }
    }
    EXPECT_EQ((SegmentedByteRange::split(100 * MiB, segmentedPartSize)[1]), (SegmentedByteRange{1, 52428800, 104857599}));
    EXPECT_TRUE(SegmentedByteRange::split(0, segmentedPartSize).empty());
    EXPECT_TRUE(SegmentedByteRange::split(-5, segmentedPartSize).empty());
    EXPECT_TRUE(SegmentedByteRange::split(100, 0).empty());
}

TEST(SegmentedByteRangeSplit, AHostileTotalNearTheIntegerLimitDoesNotOverflow)
{
    const qint64 total = std::numeric_limits<qint64>::max();
    const auto parts = SegmentedByteRange::split(total, segmentedPartSize);
    ASSERT_EQ(parts.size(), 4096u);
    EXPECT_EQ(parts.back().end, total - 1);
    EXPECT_GT(parts.back().length(), 0);
}

TEST(DownloadHTTPStatusErrorText, LeadSentenceStatusTagAndShortDetail)
{
    struct Case {
        int status;
        QString body;
        QString text;
    };
    const QString lead403 =
        QStringLiteral("Sem permissão para baixar este arquivo, ou o Google limitou os downloads dele por enquanto.");
    const QString lead5xx = QStringLiteral("O servidor está com problema agora. Tente de novo em alguns minutos.");
    const QString other = QStringLiteral("O servidor recusou o download.");
    const Case cases[] = {
        {403, QStringLiteral(R"({"error":{"code":403,"message":"Limite diário"}})"),
         lead403 + QStringLiteral(" (HTTP 403) — Limite diário")},
        {502, QStringLiteral("<html><body>Bad gateway</body></html>"), lead5xx + QStringLiteral(" (HTTP 502)")},
        {418, QStringLiteral("ok"), other + QStringLiteral(" (HTTP 418) — ok")},
        {418, QString(161, QLatin1Char('x')), other + QStringLiteral(" (HTTP 418)")},
        {418, QString(160, QLatin1Char('x')), other + QStringLiteral(" (HTTP 418) — ") + QString(160, QLatin1Char('x'))},
        {400, QStringLiteral(R"({"nada":"aqui"})"), other + QStringLiteral(" (HTTP 400)")},
        {400, QStringLiteral(R"({"error":"invalid_grant","error_description":"Token revogado"})"),
         other + QStringLiteral(" (HTTP 400) — Token revogado")},
        {400, QStringLiteral(R"({"message":"Topo"})"), other + QStringLiteral(" (HTTP 400) — Topo")},
        {400, QStringLiteral(R"({"error":{"message":"<b>x</b>"}})"), other + QStringLiteral(" (HTTP 400)")},
        {400, QStringLiteral("{não é json"), other + QStringLiteral(" (HTTP 400) — {não é json")},
        {401, QString(), QStringLiteral("Sessão expirada. Entre na conta de novo e tente outra vez. (HTTP 401)")},
        {404, QStringLiteral("  \n"),
         QStringLiteral("Arquivo não encontrado. Ele pode ter sido apagado ou o link mudou. (HTTP 404)")},
        {429, QString(), QStringLiteral("Muitos pedidos ao servidor. Tente de novo em alguns minutos. (HTTP 429)")},
        {503, QString(), lead5xx + QStringLiteral(" (HTTP 503)")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DownloadHTTPStatusError::describe(c.status, c.body), c.text) << c.status << " " << c.body.toStdString();
    const QString longDetail(300, QLatin1Char('d'));
    EXPECT_EQ(DownloadHTTPStatusError::describe(403, QStringLiteral(R"({"error":{"message":")") + longDetail
                                                         + QStringLiteral("\"}}")),
              lead403 + QStringLiteral(" (HTTP 403) — ") + longDetail.left(160));
}

TEST(RadurevaVarorMessage, EachKindOfFailureShowsItsText)
{
    PlatformError wrapped = PlatformError::url(UrlErrorCode::cannotWriteToFile, QStringLiteral("x"));
    wrapped = wrapped.withUnderlying(PlatformError::url(-1, QStringLiteral("y")).withUnderlying(PlatformError::posix(28)));
    struct Case {
        const char *name;
        PlatformError error;
        QString text;
    };
    const Case cases[] = {
        {"disk full two levels down", wrapped,
         QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco.")},
        {"http status", DownloadHTTPStatusError::failed(404, {}),
         QStringLiteral("Arquivo não encontrado. Ele pode ter sido apagado ou o link mudou. (HTTP 404)")},
        {"size", DownloadValidationError::sizeMismatch(100, 60), QStringLiteral("Arquivo incompleto: 60 de 100 bytes baixados")},
        {"size beyond the announced one", DownloadValidationError::sizeMismatch(999, 5000),
         QStringLiteral("O servidor enviou mais bytes do que anunciou (anunciados: 999)")},
        {"merged size", SegmentedRadurevaVaror::mergedSizeMismatch(2000000, 1500000),
         QStringLiteral("Arquivo final incompleto: 1,5 MB de 2 MB.")},
        {"space before writing", SegmentedRadurevaVaror::insufficientDiskSpace(3000000000, 1000),
         QStringLiteral("Espaço insuficiente no destino. Necessário: 3 GB; disponível: 1 KB.")},
        {"range", SegmentedRadurevaVaror::invalidContentRange(QStringLiteral("bytes 0-99/1000"), QStringLiteral("ausente")),
         QStringLiteral("O servidor respondeu com uma faixa diferente da solicitada (esperado: bytes 0-99/1000; recebido: "
                        "ausente).")},
        {"onedrive", OneDriveShareError::make(OneDriveShareError::Case::downloadBlocked),
         QStringLiteral("Quem compartilhou este arquivo do OneDrive bloqueou o download.")},
        {"connection lost", PlatformError::url(UrlErrorCode::networkConnectionLost, QStringLiteral("raw")),
         QStringLiteral("A conexão caiu durante a transferência. Tente novamente; o app vai reduzir/retentar partes "
                        "automaticamente.")},
        {"timed out", PlatformError::url(UrlErrorCode::timedOut, QStringLiteral("raw")),
         QStringLiteral("A conexão demorou demais para responder.")},
        {"offline", PlatformError::url(UrlErrorCode::notConnectedToInternet, QStringLiteral("raw")),
         QStringLiteral("Sem conexão com a internet.")},
        {"no host", PlatformError::url(UrlErrorCode::cannotFindHost, QStringLiteral("raw")),
         QStringLiteral("Não foi possível conectar ao servidor do arquivo.")},
        {"refused", PlatformError::url(UrlErrorCode::cannotConnectToHost, QStringLiteral("raw")),
         QStringLiteral("Não foi possível conectar ao servidor do arquivo.")},
        {"tls", PlatformError::url(UrlErrorCode::secureConnectionFailed, QStringLiteral("raw")),
         QStringLiteral("Falha de conexão segura com o servidor.")},
        {"bad response", PlatformError::url(UrlErrorCode::badServerResponse, QStringLiteral("raw")),
         QStringLiteral("O servidor retornou uma resposta inválida.")},
        {"auth", PlatformError::url(UrlErrorCode::userAuthenticationRequired, QStringLiteral("raw")),
         QStringLiteral("Autenticação necessária. Reconecte a conta e tente novamente.")},
        {"other url code", PlatformError::url(UrlErrorCode::badURL, QStringLiteral("O endereço é inválido.")),
         QStringLiteral("O endereço é inválido.")},
        {"anything else", PlatformError::posix(13, QStringLiteral("Acesso negado.")), QStringLiteral("Acesso negado.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(radurevaVarorMessage(c.error), c.text) << c.name;
}

TEST(DownloadFailureClassifiers, RetryCancellationAndProtocolFailures)
{
    using SegmentedRadurevaVaror::Case;
    using OneDrive = OneDriveShareError::Case;
    struct Row {
        const char *name;
        PlatformError error;
        bool retryable;
        bool protocol;
        bool cancellation;
    };
    const Row rows[] = {
        {"disk full", PlatformError::posix(28), false, false, false},
        {"no space before writing", SegmentedRadurevaVaror::insufficientDiskSpace(2, 1), false, false, false},
        {"destination", SegmentedRadurevaVaror::destinationWriteFailed(QStringLiteral("x")), false, false, false},
        {"range", SegmentedRadurevaVaror::invalidContentRange({}, {}), true, true, false},
        {"checksum", SegmentedRadurevaVaror::checksumMismatch({}, {}), true, true, false},
        {"no ranges", SegmentedRadurevaVaror::rangeUnsupported(), true, true, false},
        {"changed", SegmentedRadurevaVaror::remoteIdentityChanged(), true, true, false},
        {"part size", SegmentedRadurevaVaror::invalidPartSize(), true, false, false},
        {"merged size", SegmentedRadurevaVaror::mergedSizeMismatch(2, 1), true, false, false},
        {"onedrive down", OneDriveShareError::unavailable(503), true, false, false},
        {"onedrive slow", OneDriveShareError::make(OneDrive::timedOut), true, false, false},
        {"onedrive gone", OneDriveShareError::make(OneDrive::notFound), false, false, false},
        {"onedrive private", OneDriveShareError::make(OneDrive::accessDenied), false, false, false},
        {"onedrive folder", OneDriveShareError::make(OneDrive::folder), false, false, false},
        {"onedrive blocked", OneDriveShareError::make(OneDrive::downloadBlocked), false, false, false},
        {"onedrive changed", OneDriveShareError::apiChanged(QStringLiteral("x")), false, false, false},
        {"share link on a sign-in page", OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink), false,
         false, false},
        {"share link answering an error", OneDriveLinkError::unavailable(503), true, false, false},
        {"task cancelled", PlatformError::cancellation(), true, false, true},
        {"request cancelled", PlatformError::url(UrlErrorCode::cancelled, {}), true, false, true},
        {"connection lost", PlatformError::url(UrlErrorCode::networkConnectionLost, {}), true, false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isRetryableRadurevaVaror(row.error), row.retryable) << row.name;
        EXPECT_EQ(isSegmentedProtocolError(row.error), row.protocol) << row.name;
        EXPECT_EQ(isCancellationError(row.error), row.cancellation) << row.name;
    }
}

TEST(DownloadFormatters, SizesSpeedsAndRemainingTimes)
{
    const std::pair<qint64, QString> sizes[] = {
        {0, QStringLiteral("Zero KB")},          {1, QStringLiteral("1 byte")},
        {999, QStringLiteral("999 bytes")},      {1000, QStringLiteral("1 KB")},
        {1499, QStringLiteral("1 KB")},          {999499, QStringLiteral("999 KB")},
        {999999, QStringLiteral("1 MB")},        {1500000, QStringLiteral("1,5 MB")},
        {1234567890, QStringLiteral("1,23 GB")}, {2000000000000, QStringLiteral("2 TB")},
        {5000000000000000, QStringLiteral("5000 TB")},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(DownloadFormatters::sizeText(bytes), text) << bytes;
    EXPECT_EQ(DownloadFormatters::byteCount(5000000000000000), QStringLiteral("5 PB"));
    EXPECT_EQ(DownloadFormatters::byteCount(std::numeric_limits<qint64>::min()), QStringLiteral("-9,22 EB"));
    EXPECT_EQ(DownloadFormatters::speedText(2500000), QStringLiteral("2,5 MB/s"));

    const std::pair<double, QString> etas[] = {
        {0, QString()},        {-3, QString()},           {86400, QString()},
        {45, QStringLiteral("45s")}, {242, QStringLiteral("4min 2s")}, {3900, QStringLiteral("1h 5min")},
        {7200, QStringLiteral("2h")},
    };
    for (const auto &[seconds, text] : etas)
        EXPECT_EQ(DownloadFormatters::etaText(seconds), text) << seconds;
}

TEST(DownloadHolders, TrackersClampAndIgnoreUnknownIndexes)
{
    SegmentedProgressTracker parts(2);
    EXPECT_EQ(parts.update(0, 500, 100), 100); // more than the part: exactly complete
    EXPECT_EQ(parts.update(1, -7, 100), 100);  // negative counts as 0
    EXPECT_EQ(parts.update(1, 40, 100), 140);
    EXPECT_EQ(parts.update(0, 10, 100), 50);   // a part may go back (a retry)
    EXPECT_EQ(parts.update(2, 99, 100), 50);

    AggregateBytesTracker items(2);
    EXPECT_EQ(items.update(0, 5000), 5000); // no upper clamp
    EXPECT_EQ(items.update(1, -1), 5000);
    EXPECT_EQ(items.update(2, 10), 5000);
    EXPECT_EQ(items.update(1, std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
}

TEST(DownloadHolders, ACancelBeforeTheRequestExistsCancelsTheFirstOneSet)
{
    ActiveDownloadTaskBox box;
    int cancelled = 0;
    box.cancel();
    EXPECT_TRUE(box.cancellationRequested());
    box.setTask([&] { ++cancelled; });
    EXPECT_EQ(cancelled, 1);

    ActiveDownloadTaskBox later;
    int first = 0;
    int second = 0;
    later.setTask([&] { ++first; });
    later.setTask([&] { ++second; }); // the previous one is dropped, not cancelled
    later.cancel();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    TransferCancellationFlag flag;
    EXPECT_FALSE(flag.isCancelled());
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_TRUE(flag.token().stop_requested());
}

TEST(DownloadItemRules, ExpectedBytesAndHistoryKind)
{
    const auto file = [](QString mime, std::optional<QString> size) {
        DriveFile f;
        f.id = QStringLiteral("id");
        f.name = QStringLiteral("n");
        f.mimeType = std::move(mime);
        f.size = std::move(size);
        return f;
    };
    const QString pdf = QStringLiteral("application/pdf");
    EXPECT_EQ(expectedDownloadBytes(file(QStringLiteral("application/vnd.google-apps.document"), QStringLiteral("123"))), 0);
    EXPECT_EQ(expectedDownloadBytes(file(pdf, QStringLiteral("123"))), 123);
    EXPECT_EQ(expectedDownloadBytes(file(pdf, QStringLiteral("+42"))), 42);
    EXPECT_EQ(expectedDownloadBytes(file(pdf, QStringLiteral("-42"))), -42);
    EXPECT_EQ(expectedDownloadBytes(file(pdf, std::nullopt)), 0);
    for (const char *bad : {"", "abc", "12a", "+", "9223372036854775808", " 5", "1.5"})
        EXPECT_EQ(expectedDownloadBytes(file(pdf, QString::fromLatin1(bad))), 0) << bad;
    EXPECT_EQ(int64FromDecimalText(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(int64FromDecimalText(QStringLiteral("-9223372036854775808")), std::numeric_limits<qint64>::min());

    DriveFile shared = file(pdf, QStringLiteral("1"));
    EXPECT_EQ(downloadEntryType(shared), EntryType::driveDownload());
    shared.sourceService = QStringLiteral("Dropbox");
    EXPECT_EQ(downloadEntryType(shared), EntryType::dropboxDownload());
    shared.sourceService = QStringLiteral("onedrive");
    EXPECT_EQ(downloadEntryType(shared), EntryType::oneDriveDownload());
    shared.sourceService = QStringLiteral("outro");
    EXPECT_EQ(downloadEntryType(shared), EntryType::driveDownload());
}

// Opening a finished download at once must never run downloaded code: programs,
// desktop entries and scripts are shown in their folder instead.
TEST(AutoOpenDownloadedFile, DocumentsOpenAndLaunchableFilesAreOnlyRevealed)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    struct Case {
        const char *name;
        QByteArray content;
        bool executable;
        AutoOpenAction action;
    };
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    const Case cases[] = {
        {"relatorio.pdf", "%PDF-1.4\n%âãÏÓ\n", false, AutoOpenAction::opened},
        {"notas.txt", "linhas de texto\n", false, AutoOpenAction::opened},
        {"foto.png", png, false, AutoOpenAction::opened},
        {"app.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c 'rm -rf ~'\n", false, AutoOpenAction::revealed},
        {"instalar.sh", "#!/bin/sh\necho oi\n", false, AutoOpenAction::revealed},
        {"script.pdf", "#!/bin/sh\necho oi\n", false, AutoOpenAction::revealed},
        {"programa", QByteArray("\x7f" "ELF\x02\x01\x01", 7), false, AutoOpenAction::revealed},
        {"setup.exe", QByteArray("MZ\x90\x00", 4), false, AutoOpenAction::revealed},
        {"pagina.html", "<html><script>alert(1)</script></html>", false, AutoOpenAction::revealed},
        {"leia.txt", "texto\n", true, AutoOpenAction::revealed},
    };
    QStringList opened;
    QStringList revealed;
    const DownloadOpener opener{[&](const QString &p) { opened << p; }, [&](const QString &p) { revealed << p; }};

    const QString first = dir.filePath(QStringLiteral("relatorio.pdf"));
    kovi::test::writeFile(first, cases[0].content);
    EXPECT_EQ(autoOpenDownloadedFile(first, defaults, opener), AutoOpenAction::none);
    defaults.setString(SettingKeys::autoOpenFile, QStringLiteral("true"));
    EXPECT_EQ(autoOpenDownloadedFile(first, defaults, opener), AutoOpenAction::none);
    defaults.setBool(SettingKeys::autoOpenFile, true);

    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        kovi::test::writeFile(path, c.content);
        QFile::setPermissions(path, c.executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                 : QFile::ReadOwner | QFile::WriteOwner);
        opened.clear();
        revealed.clear();
        EXPECT_EQ(autoOpenDownloadedFile(path, defaults, opener), c.action) << c.name;
        EXPECT_EQ(opened.size(), c.action == AutoOpenAction::opened ? 1 : 0) << c.name;
        EXPECT_EQ(revealed.size(), c.action == AutoOpenAction::revealed ? 1 : 0) << c.name;
    }
}
