// The plain-text reports line by line, and what reaches the real clipboard.
#include "TransferFixtures.h"

#include "transfers/TransferReports.h"
#include "transfers/TransferRowsBuilder.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace kovi::test;
using D = DownloadTask::State;
using U = UploadTask::State;

namespace {

const QDateTime generatedAt = QDateTime(QDate(2026, 12, 16), QTime(17, 5, 9), Qt::UTC);

QStringList linesOf(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

}

TEST(TransferReports, EmptyQueuesGiveExactlyEightLines)
{
    EXPECT_EQ(linesOf(TransferReports::technicalReport({}, {}, generatedAt)),
              (QStringList{"KOVI Radurevava - relatorio tecnico", "Gerado em: 2026-12-16T17:05:09Z", "", "Downloads",
                           "- nenhum", "", "Uploads", "- nenhum"}));
}

TEST(TransferReports, TechnicalReportListsEveryTaskWithOnlyTheLinesItHas)
{
    DownloadTask waiting = makeDownload(D::waiting, "espera.iso");
    DownloadTask sized = makeDownload(D::waiting, "tamanho.iso");
    sized.file.size = QStringLiteral("1000");
    sized.totalBytes = 1000;
    DownloadTask failed = makeFolderDownload(D::failed, "Pasta");
    failed.status.failureMessage = QStringLiteral("linha 1\nlinha 2");
    failed.localPath = QStringLiteral("/home/ana/Downloads/Pasta");
    UploadTask upload = makeUpload(U::paused, "envio.pdf");
    upload.phaseMessage = QStringLiteral("Pausado pelo usuário");

    const QStringList lines =
        linesOf(TransferReports::technicalReport({waiting, sized, failed}, {upload}, generatedAt));
    const QStringList expectedStart{"KOVI Radurevava - relatorio tecnico", "Gerado em: 2026-12-16T17:05:09Z", "",
                                    "Downloads", "- espera.iso", "  status: aguardando", "  origem: Google Drive",
                                    "- tamanho.iso", "  status: aguardando", "  origem: Google Drive",
                                    "  progresso: " + sized.bytesProgressText(), "- Pasta",
                                    "  status: erro - linha 1", "linha 2", "  origem: Google Drive"};
    ASSERT_GE(lines.size(), expectedStart.size());
    EXPECT_FALSE(sized.bytesProgressText().isEmpty());
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_TRUE(lines.contains("  destino: /home/ana/Downloads/Pasta"));
    const qsizetype uploads = lines.indexOf("Uploads");
    ASSERT_GT(uploads, 0);
    EXPECT_EQ(lines.mid(uploads + 1),
              (QStringList{"- envio.pdf", "  status: pausado", "  fase: Pausado pelo usuário",
                           "  local: /home/ana/Documentos/envio.pdf"}));
}

TEST(TransferReports, SubFileSummaryCountsAndListsTheFirstFiveFailures)
{
    QList<SubFileProgress> files;
    for (int i = 0; i < 12; ++i) {
        const bool fails = i % 12 < 7;
        SubFileProgress file = makeSubFile(fails ? SubFileProgress::Status::failed : SubFileProgress::Status::done,
                                           QStringLiteral("f%1.jpg").arg(i));
        if (i == 1)
            file.errorMessage = QStringLiteral(" \n ");
        else if (fails)
            file.errorMessage = QStringLiteral("  Tempo esgotado\n");
        files << file;
    }
    QStringList lines;
    TransferReports::appendSubFileSummary(files, lines);
    EXPECT_EQ(lines, (QStringList{"  arquivos: 5 concluidos, 0 ignorados, 0 ativos, 0 aguardando, 7 com erro",
                                  "  - f0.jpg: Tempo esgotado", "  - f1.jpg: erro sem detalhe",
                                  "  - f2.jpg: Tempo esgotado", "  - f3.jpg: Tempo esgotado",
                                  "  - f4.jpg: Tempo esgotado"}));
    QStringList none;
    TransferReports::appendSubFileSummary({}, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(TransferReports, ErrorReportsOfOneDownloadAndOneUpload)
{
    DownloadTask download = makeDownload(D::failed, "filme.mkv");
    download.destinationFolder = QStringLiteral("/home/ana/Filmes");
    EXPECT_EQ(linesOf(TransferReports::downloadErrorReport(download)),
              (QStringList{"KOVI Radurevava - erro de download", "Arquivo: filme.mkv", "Status: erro - Falha de rede",
                           "Pasta: /home/ana/Filmes"}));

    UploadTask upload = makeUpload(U::failed, "foto.png");
    EXPECT_EQ(linesOf(TransferReports::uploadErrorReport(upload)),
              (QStringList{"KOVI Radurevava - erro de upload", "Arquivo: foto.png", "Status: erro - Cota excedida",
                           "Origem: /home/ana/Documentos/foto.png"}));
}

TEST(TransferReports, CopiedReportsHoldNoTokenSessionAddressOrSignedLink)
{
    const QString sessionUri = QStringLiteral(
        "https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=ADPycdsSEGREDO123");
    const QString signedLink = QStringLiteral(
        "https://doc-0g-8k-docs.googleusercontent.com/docs/securesc/abc/def?e=download&sig=ASSINATURA999");
    const QString token = QStringLiteral("ya29.a0AfB_tokensecreto");

    UploadTask upload = makeUpload(U::failed, "relatorio.pdf");
    upload.status.failureMessage = QStringLiteral("Sessão perdida em ") + sessionUri;
    upload.phaseMessage = QStringLiteral("Authorization: Bearer ") + token;
    DownloadTask download = makeDownload(D::failed, "video.mp4");
    download.status.failureMessage = QStringLiteral("HTTP 403 em ") + signedLink + QStringLiteral(" access_token=") +
                                     QStringLiteral("abc.def");
    download.subFiles << makeSubFile(SubFileProgress::Status::failed, "parte.bin");
    download.subFiles.last().errorMessage = QStringLiteral("refresh_token=1//0gSEGREDOrefresh falhou");

    FakeTransferSources sources;
    TransferDesktop desktop = TransferDesktop::system();
    TransferRowsBuilder builder(sources, desktop);
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);

    QStringList copied;
    builder.finishedUploadRow(upload).onCopyReport();
    copied << clipboard->text();
    builder.finishedDownloadRow(download).onCopyReport();
    copied << clipboard->text();
    desktop.copyText(TransferReports::forClipboard(TransferReports::technicalReport({download}, {upload}, generatedAt)));
    copied << clipboard->text();

    for (const QString &text : copied) {
        ASSERT_FALSE(text.isEmpty());
        for (const char *secret : {"ADPycdsSEGREDO123", "ASSINATURA999", "tokensecreto", "abc.def", "SEGREDOrefresh",
                                   "upload_id=A", "sig=A", "/docs/securesc"})
            EXPECT_FALSE(text.contains(QString::fromLatin1(secret))) << secret << " in:\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("KOVI Radurevava")));
    }
    // Where the failure happened stays readable.
    EXPECT_TRUE(copied.at(0).contains(QStringLiteral("https://www.googleapis.com/…")));
    EXPECT_TRUE(copied.at(1).contains(QStringLiteral("Status: erro - HTTP 403 em https://")));
    EXPECT_TRUE(copied.at(2).contains(QStringLiteral("  local: /home/ana/Documentos/relatorio.pdf")));
}

// A copied report shows names and paths on purpose, and where a link pointed;
// every credential, whatever its shape, and a link's user and password go.
TEST(TransferReports, CopiedTextsLoseEveryCredentialAndKeepPathsAndHosts)
{
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"link with password", QStringLiteral("falhou ftp://ana:senha123@arquivos.exemplo.com/backup.zip agora"),
         QStringLiteral("falhou ftp://arquivos.exemplo.com/… agora")},
        {"key header", QStringLiteral("x-api-key: sk-ant-api03-SEGREDOabc123"), QStringLiteral("x-api-key=[removido]")},
        {"cookie", QStringLiteral("Cookie: SID=SEGREDO1; HSID=SEGREDO2"), QStringLiteral("Cookie=[removido]")},
        {"password", QStringLiteral("password=hunter2&user=ana"), QStringLiteral("password=[removido]&user=ana")},
        {"Google key", QStringLiteral("chave AIzaSyA1b2C3d4E5f6G7h8I9j0KLMNOPQRSTU"), QStringLiteral("chave [removido]")},
        {"password in Portuguese", QStringLiteral("senha: hunter2 rejeitada"),
         QStringLiteral("senha=[removido] rejeitada")},
        {"private key", QStringLiteral("private_key=-----BEGIN PRIVATE KEY-----MIIEvQ+a/b"),
         QStringLiteral("private_key=[removido]")},
        {"path stays", QStringLiteral("Destino: /home/ana/Vídeos/Férias 2026.mp4"),
         QStringLiteral("Destino: /home/ana/Vídeos/Férias 2026.mp4")},
        {"relative path stays", QStringLiteral("Destino: Vídeos/Férias 2026.mp4"),
         QStringLiteral("Destino: Vídeos/Férias 2026.mp4")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransferReports::forClipboard(c.input).toStdString(), c.expected.toStdString()) << c.name;
}
