// The problem report's texts and payload: hostile texts never reach what is
// sent, the technical report lists kinds and fixed words only, and the payload
// that lands in the reporter's outbox carries exactly the report's fields.
#include "downloads/manager/DownloadTask.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "settings/reports/ProblemReport.h"
#include "social/SocialDownloadItem.h"
#include "uploads/protocol/UploadTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const ProblemReport::Environment environment{QStringLiteral("2.0.0"), QStringLiteral("412"),
                                             QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                             QStringLiteral("x86_64")};

std::string reportText(const QString &value)
{
    return value.toStdString();
}

struct Hostile {
    const char *name;
    QString input;
    std::vector<QString> secrets; // none of these may survive
};

std::vector<Hostile> hostileTexts()
{
    const QString home = qEnvironmentVariable("HOME");
    return {
        {"bearer header", QStringLiteral("Authorization: Bearer ya29.a0AfH6SMBx-segredo_1"), {QStringLiteral("ya29"), QStringLiteral("segredo_1")}},
        {"bare bearer", QStringLiteral("falhou com Bearer abc.DEF-segredo2 na resposta"), {QStringLiteral("segredo2")}},
        {"json token", QStringLiteral(R"({"access_token": "ya29.c.segredo3", "expires_in": 3599})"), {QStringLiteral("segredo3")}},
        {"long json token", QStringLiteral(R"({"refresh_token":")") + QString(300, QLatin1Char('k')) + QStringLiteral("\"}"), {QString(40, QLatin1Char('k'))}},
        {"refresh shape", QStringLiteral("token antigo 1//0gSegredo4-xyz rejeitado"), {QStringLiteral("Segredo4")}},
        {"client secret", QStringLiteral("client_secret: GOCSPX-segredo5"), {QStringLiteral("segredo5")}},
        {"oauth code", QStringLiteral("redirect ?state=1&code=4/0AeSegredo6&scope=drive"), {QStringLiteral("Segredo6")}},
        {"assignment", QStringLiteral("TOKEN=segredo7,outro"), {QStringLiteral("segredo7")}},
        {"email", QStringLiteral("escreva para ana.souza+kovi@exemplo.com.br hoje"), {QStringLiteral("ana.souza"), QStringLiteral("exemplo.com")}},
        {"signed link", QStringLiteral("GET https://storage.googleapis.com/b/o?X-Goog-Signature=abcdef0123&X-Goog-Credential=svc%40p) falhou"), {QStringLiteral("abcdef0123"), QStringLiteral("svc%40p")}},
        {"home path", QStringLiteral("não gravou /home/ana/Vídeos/Férias 2026.mp4"), {QStringLiteral("ana"), QStringLiteral("Vídeos")}},
        {"root home", QStringLiteral("abriu /root/segredos/chave.txt"), {QStringLiteral("segredos")}},
        {"this home", home + QStringLiteral("/Documentos/contrato.pdf sumiu"), {QStringLiteral("Documentos"), QStringLiteral("contrato")}},
        {"macOS home", QStringLiteral("/Users/ana/Desktop/x.mov"), {QStringLiteral("ana"), QStringLiteral("Desktop")}},
        {"removable", QStringLiteral("/run/media/ana/PENDRIVE/fotos.zip e /media/ana/HD/a.iso"), {QStringLiteral("PENDRIVE"), QStringLiteral("a.iso")}},
        {"other volume", QStringLiteral("/Volumes/Backup/Projeto,depois"), {QStringLiteral("Backup"), QStringLiteral("Projeto")}},
        {"runtime folder", QStringLiteral("socket /run/user/1000/kovi/control.sock recusou"), {QStringLiteral("1000"), QStringLiteral("control.sock")}},
        {"dbus address", QStringLiteral("bus unix:path=/run/user/1000/bus,guid=0123456789abcdef caiu"), {QStringLiteral("guid"), QStringLiteral("0123456789abcdef")}},
        {"abstract dbus", QStringLiteral("unix:abstract=/tmp/dbus-XyZ12,guid=feedface;unix:tmpdir=/tmp"), {QStringLiteral("dbus-XyZ12"), QStringLiteral("feedface")}},
        {"quoted name", QStringLiteral("Não foi possível salvar \"Relatório anual.pdf\"."), {QStringLiteral("Relatório")}},
        {"typographic name", QStringLiteral("A pasta “Fotos da Ana” já existe."), {QStringLiteral("Fotos da Ana")}},
        {"single quoted", QStringLiteral("arquivo 'planilha.xlsx' travado"), {QStringLiteral("planilha")}},
    };
}

TEST(ProblemReportRedaction, HostileTextsNeverSurvive)
{
    for (const Hostile &hostile : hostileTexts()) {
        const QString redacted = ProblemReport::redact(hostile.input);
        for (const QString &secret : hostile.secrets)
            EXPECT_FALSE(redacted.contains(secret)) << hostile.name << ": " << reportText(redacted);
    }
}

TEST(ProblemReportRedaction, SecretsAcrossTheCutLeaveNoFragment)
{
    // Each secret begins a few characters before the 1000th and ends after it.
    const QString filler = QString(990, QLatin1Char('x')) + QLatin1Char(' ');
    for (const QString &secret :
         {QStringLiteral("ana.souza@exemplo.com.br"), QStringLiteral("Bearer ya29.segredo-cortado-ao-meio"),
          QStringLiteral("https://exemplo.com/arquivo?sig=cortado"), QStringLiteral("/home/ana/Documentos/carta.odt"),
          QStringLiteral("token=segredo-cortado")}) {
        const QString redacted = ProblemReport::redact(filler + secret);
        EXPECT_LE(redacted.size(), 1000);
        EXPECT_FALSE(redacted.contains(QStringLiteral("ana"))) << reportText(secret);
        EXPECT_FALSE(redacted.contains(QStringLiteral("segredo"))) << reportText(secret);
        EXPECT_FALSE(redacted.contains(QStringLiteral("ya29"))) << reportText(secret);
        EXPECT_FALSE(redacted.contains(QStringLiteral("exemplo"))) << reportText(secret);
    }
}

TEST(ProblemReportRedaction, KeepsWhatTheRulesLeave)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        // The key word keeps its case; a colon comes back as "=".
        {QStringLiteral("Refresh_Token: abc123 expirou"), QStringLiteral("Refresh_Token=<redacted> expirou")},
        // One or two characters between single quotes stay; three go.
        {QStringLiteral("opção 'a' aqui"), QStringLiteral("opção 'a' aqui")},
        {QStringLiteral("opção 'bc' aqui"), QStringLiteral("opção 'bc' aqui")},
        {QStringLiteral("opção 'abc'"), QStringLiteral("opção <nome>")},
        // A quotation across a line break stays.
        {QStringLiteral("\"linha um\nlinha dois\""), QStringLiteral("\"linha um\nlinha dois\"")},
        // A path outside quotes runs to the end of its line: names hold blanks
        // and commas, so no shorter end is safe.
        {QStringLiteral("/Volumes/HD/x,y z"), QStringLiteral("<path>")},
        {QStringLiteral("/home/ana/a,b c"), QStringLiteral("<path>")},
        {QStringLiteral("HTTP 503 no Drive"), QStringLiteral("HTTP 503 no Drive")},
        // Slashes that are not paths stay.
        {QStringLiteral("12 MB/s, parte 1/3 e/ou HTTP/2 em 10/12"), QStringLiteral("12 MB/s, parte 1/3 e/ou HTTP/2 em 10/12")},
        {QStringLiteral("status code: 503, errorCode=28"), QStringLiteral("status code: 503, errorCode=28")},
        // Words joined by slashes, versions, times and rates: no extension, no
        // blank inside a name, nothing private.
        {QStringLiteral("HTTP/2"), QStringLiteral("HTTP/2")},
        {QStringLiteral("HTTP/1.1 503"), QStringLiteral("HTTP/1.1 503")},
        {QStringLiteral("E/S"), QStringLiteral("E/S")},
        {QStringLiteral("MP4/MP3"), QStringLiteral("MP4/MP3")},
        {QStringLiteral("1/3"), QStringLiteral("1/3")},
        {QStringLiteral("TCP/IP"), QStringLiteral("TCP/IP")},
        {QStringLiteral("versão 2.1.3"), QStringLiteral("versão 2.1.3")},
        {QStringLiteral("às 12:30"), QStringLiteral("às 12:30")},
        {QStringLiteral("1.5 MB/s"), QStringLiteral("1.5 MB/s")},
        {QStringLiteral("Falha na conversão de áudio/vídeo. Clique em Reparar e tentar de novo."),
         QStringLiteral("Falha na conversão de áudio/vídeo. Clique em Reparar e tentar de novo.")},
        {QStringLiteral("Latência alta. Rede/região/provedor podem limitar a velocidade."),
         QStringLiteral("Latência alta. Rede/região/provedor podem limitar a velocidade.")},
        {QStringLiteral("Falha de rede/autenticação: Could not resolve host: www.googleapis.com"),
         QStringLiteral("Falha de rede/autenticação: Could not resolve host: www.googleapis.com")},
        {QStringLiteral("Erro de E/S às 12:30:45 a 18,4 MB/s no Debian GNU/Linux 12"),
         QStringLiteral("Erro de E/S às 12:30:45 a 18,4 MB/s no Debian GNU/Linux 12")},
        {QStringLiteral("QProcess::start falhou"), QStringLiteral("QProcess::start falhou")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reportText(ProblemReport::redact(c.input)), reportText(c.expected)) << reportText(c.input);
}

// What users and the download engine really write: every path, link, address
// and credential goes whole, and only the words around it stay.
TEST(ProblemReportRedaction, PathsLinksAddressesAndCredentialsGoWhole)
{
    const QString googleKey = QStringLiteral("AIzaSyA1b2C3d4E5f6G7h8I9j0KLMNOPQRSTU");
    struct Case {
        const char *name;
        QString input;
        QString expected;
    };
    const Case cases[] = {
        {"other disk with blanks", QStringLiteral("Falhou em /mnt/hd/Fotos da Família/Casamento"),
         QStringLiteral("Falhou em <path>")},
        {"server folder", QStringLiteral("Lendo /srv/ana/contratos/2026 assinado.pdf"), QStringLiteral("Lendo <path>")},
        {"data folder", QStringLiteral("Cópia em /data/backup/ana/extrato.pdf"), QStringLiteral("Cópia em <path>")},
        {"home-relative", QStringLiteral("Salvo em ~/Documentos/contrato-secreto.pdf"), QStringLiteral("Salvo em <path>")},
        {"temporary folder", QStringLiteral("Arquivo temporário /tmp/kovi-ana/Relatório.pdf"),
         QStringLiteral("Arquivo temporário <path>")},
        {"home with blanks", QStringLiteral("Não gravou /home/ana/Vídeos/Férias 2026 Praia.mp4"),
         QStringLiteral("Não gravou <path>")},
        {"engine folder", QStringLiteral("Não foi possível criar a pasta /home/ana/Férias 2026: Permission denied."),
         QStringLiteral("Não foi possível criar a pasta <path>")},
        {"engine part",
         QStringLiteral("Não foi possível montar a parte /home/ana/Downloads/.Férias.mp4.kovi-parts/part-0003: No "
                        "space left on device."),
         QStringLiteral("Não foi possível montar a parte <path>")},
        {"quoted path", QStringLiteral("A pasta oculta de partes “/home/ana/Vídeos/.Férias 2026.mp4.kovi-parts” não é comum"),
         QStringLiteral("A pasta oculta de partes <nome> não é comum")},
        {"ftp with password", QStringLiteral("ftp://ana:senha123@arquivos.exemplo.com/backup.zip falhou"),
         QStringLiteral("<url> falhou")},
        {"network share", QStringLiteral("abrindo smb://nas.local/Fotos/ana.jpg"), QStringLiteral("abrindo <url>")},
        {"file link", QStringLiteral("file:///mnt/hd/segredo.pdf"), QStringLiteral("<url>")},
        {"file link with blanks", QStringLiteral("abrir file:///mnt/hd/Minha pasta/segredo.pdf"), QStringLiteral("abrir <url>")},
        {"key in a link", QStringLiteral("GET https://www.googleapis.com/drive/v3/files?key=") + googleKey,
         QStringLiteral("GET <url>")},
        {"key after its name", QStringLiteral("pedido com ?key=") + googleKey, QStringLiteral("pedido com ?key=<redacted>")},
        {"Google key header", QStringLiteral("X-Goog-Api-Key: ") + googleKey, QStringLiteral("X-Goog-Api-Key=<redacted>")},
        {"Google key alone", QStringLiteral("chave ") + googleKey + QStringLiteral(" usada"),
         QStringLiteral("chave <redacted> usada")},
        {"API key header", QStringLiteral("x-api-key: sk-ant-api03-SEGREDOabc123"), QStringLiteral("x-api-key=<redacted>")},
        {"API key alone", QStringLiteral("usando sk-ant-api03-SEGREDOabc123 agora"), QStringLiteral("usando <redacted> agora")},
        {"password", QStringLiteral("password=hunter2&user=ana"), QStringLiteral("password=<redacted>&user=ana")},
        {"api_key", QStringLiteral("api_key=SEGREDO123"), QStringLiteral("api_key=<redacted>")},
        {"secret", QStringLiteral("secret: SEGREDO"), QStringLiteral("secret=<redacted>")},
        {"cookie", QStringLiteral("Cookie: SID=SEGREDO1; HSID=SEGREDO2"), QStringLiteral("Cookie=<redacted>")},
        {"parenthesis in a link", QStringLiteral("https://exemplo.com/a)b?key=SEGREDO"), QStringLiteral("<url>")},
        {"accented address", QStringLiteral("escreva para joão.silva@exemplo.com.br"), QStringLiteral("escreva para <email>")},
        {"percent-encoded address", QStringLiteral("conta ana%40gmail.com"), QStringLiteral("conta <email>")},
        {"password in Portuguese", QStringLiteral("senha: hunter2 rejeitada"), QStringLiteral("senha=<redacted> rejeitada")},
        {"password in Portuguese assigned", QStringLiteral("senha=hunter2"), QStringLiteral("senha=<redacted>")},
        {"Windows path", QStringLiteral("C:\\Users\\Ana\\Documents\\contrato secreto.pdf"), QStringLiteral("<path>")},
        {"Windows share", QStringLiteral("\\\\servidor\\compartilhado\\folha de pagamento.xlsx"), QStringLiteral("<path>")},
        // A relative path whose last part is a file name, blanks and all.
        {"relative file name", QStringLiteral("Documentos/Contrato secreto da Ana.pdf"), QStringLiteral("<path>")},
        {"relative file name in a text", QStringLiteral("Não gravou Documentos/Contrato secreto da Ana.pdf"),
         QStringLiteral("Não gravou <path>")},
        {"this folder", QStringLiteral("./Relatórios/Salário João.xlsx"), QStringLiteral("<path>")},
        {"parent folder", QStringLiteral("../Família/árvore.txt"), QStringLiteral("<path>")},
        {"variable folder", QStringLiteral("$HOME/Documentos/contrato secreto.pdf"), QStringLiteral("<path>")},
        {"percent-encoded path", QStringLiteral("%2Fmnt%2Fhd%2Fsegredo.pdf"), QStringLiteral("<path>")},
        {"link without scheme", QStringLiteral("www.exemplo.com/ana/segredo.pdf"), QStringLiteral("<url>")},
        {"Drive link without scheme", QStringLiteral("abra drive.google.com/file/d/1AbCdEfGhIj/view agora"),
         QStringLiteral("abra <url> agora")},
        {"magnet link", QStringLiteral("magnet:?xt=urn:btih:abcdef&dn=Filme+Secreto"), QStringLiteral("<url>")},
        {"web token", QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbmEifQ.c2lnbmF0dXJl"), QStringLiteral("<redacted>")},
        {"GitHub token", QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), QStringLiteral("<redacted>")},
        {"private key", QStringLiteral("private_key=-----BEGIN PRIVATE KEY-----MIIEvQ…"),
         QStringLiteral("private_key=<redacted>")},
        {"private key block",
         QStringLiteral("chave -----BEGIN RSA PRIVATE KEY-----\nMIIEvQ+a/b\nc2Vn\n-----END RSA PRIVATE KEY-----\nfim"),
         QStringLiteral("chave <redacted>\nfim")},
        {"IPv6 with port", QStringLiteral("[2001:db8::1]:443"), QStringLiteral("<url>")},
        {"IPv6", QStringLiteral("2001:db8:85a3::8a2e:370:7334"), QStringLiteral("<url>")},
        {"IPv6 with zone", QStringLiteral("rota fe80::1%eth0 caiu"), QStringLiteral("rota <url> caiu")},
        {"IPv4 with port", QStringLiteral("192.168.0.10:8080"), QStringLiteral("<url>")},
        {"address without domain", QStringLiteral("ana@localhost"), QStringLiteral("<email>")},
        // File names in the tools' own lines.
        {"file name given to ffmpeg",
         QStringLiteral("Postprocessing: file:Relatório secreto_Relatório secreto.pdf: Invalid data found when "
                        "processing input"),
         QStringLiteral("Postprocessing: <path>")},
        {"yt-dlp's destination", QStringLiteral("[download] Destination: Relatório secreto_Relatório secreto.mp4"),
         QStringLiteral("[download] Destination: <path>")},
        {"yt-dlp's merge", QStringLiteral("[Merger] Merging formats into \"Relatório secreto.mp4\""),
         QStringLiteral("[Merger] Merging formats into <path>")},
        {"yt-dlp's removal", QStringLiteral("Deleting original file Relatório secreto.f137.mp4 (pass -k to keep)"),
         QStringLiteral("Deleting original file <path>")},
        // A relative file name never reaches back across a path before it.
        {"words before a path", QStringLiteral("HTTP/2 em /home/ana/Férias.mp4"), QStringLiteral("HTTP/2 em <path>")},
        {"address in a sentence", QStringLiteral("Conectando a 10.0.0.1 falhou; tente ana@servidor."),
         QStringLiteral("Conectando a <url> falhou; tente <email>.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reportText(ProblemReport::redact(c.input)), reportText(c.expected)) << c.name;
}

// The whole text is redacted before the cut, so a long text keeps its first
// 1000 characters and never a fragment of something the rules would remove.
TEST(ProblemReportRedaction, LongTextsAreRedactedWholeThenCut)
{
    const QString longLink = QStringLiteral("https://exemplo.com/") + QString(7990, QLatin1Char('a'));
    EXPECT_EQ(reportText(ProblemReport::redact(longLink + QStringLiteral(" \"Relatório anual secreto da Ana.pdf\""))),
              "<url> <nome>");

    const QString letters(9000, QLatin1Char('x'));
    EXPECT_EQ(reportText(ProblemReport::redact(QStringLiteral("Erro: ") + letters)),
              reportText(QStringLiteral("Erro: ") + letters.left(994)));

    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString families;
    for (int i = 0; i < 1200; ++i)
        families += family;
    EXPECT_EQ(reportText(ProblemReport::redact(families)), reportText(families.left(1000 * family.size())));
}

TEST(ProblemReportMessage, UserTextStaysAndTheErrorParagraphIsRedacted)
{
    EXPECT_EQ(reportText(ProblemReport::composeMessage(QStringLiteral("  travou \n"), std::nullopt)), "travou");
    EXPECT_EQ(reportText(ProblemReport::composeMessage(QStringLiteral("travou"), QStringLiteral(" \n "))), "travou");
    EXPECT_EQ(reportText(ProblemReport::composeMessage(QStringLiteral("meu e-mail é ana@exemplo.com"),
                                                 QStringLiteral(" Falhou em /home/ana/x.mp4 "))),
              "meu e-mail é ana@exemplo.com\n\nErro mostrado no app: Falhou em <path>");

    const QString longText(4100, QLatin1Char('a'));
    EXPECT_EQ(ProblemReport::composeMessage(longText, QStringLiteral("erro")), QString(4000, QLatin1Char('a')));

    const QString composed = ProblemReport::composeMessage(QStringLiteral("x"), QString(1500, QLatin1Char('e')));
    EXPECT_EQ(composed, QStringLiteral("x\n\nErro mostrado no app: ") + QString(1000, QLatin1Char('e')));
}

// The message is cut at 4000 characters as the user sees them: an emoji is
// one, and none is ever split into a lone half.
TEST(ProblemReportMessage, CutCountsCharactersAndNeverSplitsOne)
{
    const QString smile = QStringLiteral("\U0001F600");
    QString smiles;
    for (int i = 0; i < 2500; ++i)
        smiles += smile;
    EXPECT_EQ(reportText(ProblemReport::composeMessage(smiles, std::nullopt)), reportText(smiles));

    const QString atTheEdge = QString(3999, QLatin1Char('a')) + smile + QStringLiteral("b");
    const QString composed = ProblemReport::composeMessage(atTheEdge, std::nullopt);
    EXPECT_EQ(reportText(composed), reportText(QString(3999, QLatin1Char('a')) + smile));
    EXPECT_EQ(QString::fromUtf8(composed.toUtf8()), composed); // no lone surrogate turned into "?"
}

TEST(ProblemReportTags, FiveTagsOfTheReport)
{
    const QMap<QString, QString> expected{{QStringLiteral("app_version"), QStringLiteral("2.0.0")},
                                          {QStringLiteral("app_build"), QStringLiteral("412")},
                                          {QStringLiteral("report_origin"), QStringLiteral("linha_transferencias")},
                                          {QStringLiteral("transfer_kind"), QStringLiteral("redes_sociais")},
                                          {QStringLiteral("feedback_test"), QStringLiteral("true")}};
    EXPECT_EQ(ProblemReport::tags(ProblemReportOrigin::transfersRow, ProblemReportTransferKind::social, environment, true),
              expected);
    EXPECT_EQ(ProblemReport::tags(ProblemReportOrigin::helpMenu, ProblemReportTransferKind::none, environment, false)
                  .value(QStringLiteral("feedback_test")),
              QStringLiteral("false"));
    const ProblemReport::Environment unnamed = ProblemReport::Environment::fromBuild({}, {});
    EXPECT_EQ(unnamed.appVersion, QStringLiteral("?"));
    EXPECT_EQ(unnamed.build, QStringLiteral("?"));
}

SocialDownloadItem socialItem(SocialPlatform platform, MediaFormat format, SocialDownloadStatus status)
{
    SocialDownloadItem item;
    item.url = QStringLiteral("https://www.youtube.com/watch?v=segredo");
    item.title = QStringLiteral("Meu vídeo secreto");
    item.platform = platform;
    item.format = format;
    item.status = std::move(status);
    return item;
}

DownloadTask downloadTask(std::optional<QString> service, std::optional<QString> link, DownloadTask::State state,
                          QString failure = {}, QString phase = {})
{
    DownloadTask task;
    task.file.name = QStringLiteral("contrato-assinado.pdf");
    task.file.sourceService = std::move(service);
    task.file.directDownloadURL = std::move(link);
    task.status.state = state;
    task.status.failureMessage = std::move(failure);
    task.phaseMessage = std::move(phase);
    return task;
}

UploadTask uploadTask(bool folder, UploadTask::State state, QString failure = {})
{
    UploadTask task;
    task.fileName = QStringLiteral("fotos-familia");
    task.filePath = QStringLiteral("/home/ana/fotos-familia");
    task.isFolderUpload = folder;
    task.status.state = state;
    task.status.failureMessage = std::move(failure);
    return task;
}

TEST(ProblemReportTransfers, LinesCarryKindsWordsAndServicesOnly)
{
    using Kind = ProblemReportTransferKind;
    const QList<SocialDownloadItem> social{
        socialItem(SocialPlatform::youtube, MediaFormat::audioOnly, {SocialDownloadStatus::Case::fetchingInfo, {}}),
        socialItem(SocialPlatform::twitter, MediaFormat::video,
                   {SocialDownloadStatus::Case::failed, QStringLiteral("Vídeo privado")}),
    };
    const QList<DownloadTask> downloads{
        downloadTask(QStringLiteral("dropbox"), QStringLiteral("https://dl.dropbox.com/s/x"), DownloadTask::State::done),
        downloadTask(QStringLiteral("google-drive-public"), std::nullopt, DownloadTask::State::waiting),
        downloadTask(std::nullopt, QStringLiteral("https://cdn.exemplo.net/a/b.zip?sig=1"),
                     DownloadTask::State::downloading, {}, QStringLiteral("Juntando partes")),
        downloadTask(std::nullopt, QStringLiteral("não é um link"), DownloadTask::State::paused),
        downloadTask(std::nullopt, QStringLiteral("file:///sem-host"), DownloadTask::State::skipped),
        downloadTask(std::nullopt, std::nullopt, DownloadTask::State::failed, QStringLiteral("Sem espaço")),
    };
    const QList<UploadTask> uploads{uploadTask(true, UploadTask::State::uploading),
                                    uploadTask(false, UploadTask::State::failed, QStringLiteral("Cota cheia"))};
    const QList<ProblemReportTransfer> expected{
        {Kind::social, QStringLiteral("Buscando info..."), QStringLiteral("YouTube · MP3"), std::nullopt},
        {Kind::social, QStringLiteral("erro"), QStringLiteral("Twitter/X · MP4"), QStringLiteral("Vídeo privado")},
        {Kind::link, QStringLiteral("concluído"), QStringLiteral("dropbox"), std::nullopt},
        {Kind::drive, QStringLiteral("na fila"), QStringLiteral("google-drive-public"), std::nullopt},
        {Kind::link, QStringLiteral("baixando"), QStringLiteral("cdn.exemplo.net"), QStringLiteral("Juntando partes")},
        {Kind::link, QStringLiteral("pausado"), QStringLiteral("link direto"), std::nullopt},
        {Kind::link, QStringLiteral("ignorado"), QStringLiteral("link direto"), std::nullopt},
        {Kind::drive, QStringLiteral("erro"), QStringLiteral("Google Drive"), QStringLiteral("Sem espaço")},
        {Kind::upload, QStringLiteral("enviando"), QStringLiteral("Google Drive · pasta"), std::nullopt},
        {Kind::upload, QStringLiteral("erro"), QStringLiteral("Google Drive"), QStringLiteral("Cota cheia")},
    };
    const QList<ProblemReportTransfer> lines = ProblemReport::recentTransfers(social, downloads, uploads);
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(ProblemReportTexts::rawValue(lines[i].kind), ProblemReportTexts::rawValue(expected[i].kind)) << i;
        EXPECT_EQ(reportText(lines[i].status), reportText(expected[i].status)) << i;
        EXPECT_EQ(reportText(lines[i].source), reportText(expected[i].source)) << i;
        EXPECT_EQ(lines[i].detail, expected[i].detail) << i;
    }

    // Ten social downloads leave no room for the other queues.
    QList<SocialDownloadItem> many;
    for (int i = 0; i < 12; ++i)
        many.append(socialItem(SocialPlatform::tiktok, MediaFormat::video, {SocialDownloadStatus::Case::queued, {}}));
    const QList<ProblemReportTransfer> full = ProblemReport::recentTransfers(many, downloads, uploads);
    ASSERT_EQ(full.size(), 10);
    for (const ProblemReportTransfer &line : full)
        EXPECT_EQ(line.kind, Kind::social);
}

TEST(ProblemReportTechnicalReport, ExactTextWithRedactedFreeTexts)
{
    ProblemReportDraft draft{ProblemReportOrigin::transfersRow, ProblemReportTransferKind::upload,
                             QStringLiteral("Falhou: \"Relatório.pdf\" em /home/ana"), QStringLiteral("Google Drive")};
    const QList<ProblemReportTransfer> transfers{
        {ProblemReportTransferKind::upload, QStringLiteral("erro"), QStringLiteral("Google Drive"),
         QStringLiteral("Token=abc")},
        {ProblemReportTransferKind::drive, QStringLiteral("concluído"), QStringLiteral("Google Drive"), QString()},
    };
    const QDateTime moment(QDate(2026, 12, 17), QTime(10, 5, 9), Qt::UTC);
    EXPECT_EQ(reportText(ProblemReport::technicalReport(draft, environment, transfers, moment)),
              "Kovi Radurevava - relatório técnico\n"
              "Gerado em: 2026-12-17T10:05:09Z\n"
              "Versão: 2.0.0 (build 412)\n"
              "Sistema: Debian GNU/Linux 12 (bookworm) · x86_64\n"
              "Tela de origem: linha_transferencias\n"
              "Tipo de transferência: upload\n"
              "Serviço: Google Drive\n"
              "Erro: Falhou: <nome> em <path>\n"
              "\n"
              "Últimas transferências (sem nomes de arquivo, caminhos ou links)\n"
              "- upload · erro · Google Drive · Token=<redacted>\n"
              "- drive · concluído · Google Drive");

    // A blank error still prints its line; no transfers print "- nenhuma".
    draft.errorMessage = QStringLiteral(" ");
    draft.source.reset();
    const QString report = ProblemReport::technicalReport(draft, environment, {}, moment);
    EXPECT_TRUE(report.contains(QStringLiteral("\nErro:  \n")));
    EXPECT_FALSE(report.contains(QStringLiteral("Serviço:")));
    EXPECT_TRUE(report.endsWith(QStringLiteral("links)\n- nenhuma")));
}

// The reporter as the application runs it: an outbox on disk, and the event
// filter that remembers the last event that was not feedback.
struct OutboxReporter {
    QTemporaryDir folder;
    CrashReporter reporter;

    OutboxReporter()
    {
        HandledErrorReporter::resetForTesting();
        CrashReporterOptions options;
        options.outboxDirectory = folder.path() + QStringLiteral("/Reports");
        options.appHangTimeoutSeconds = 0;
        options.beforeSend = [](CrashEvent event) -> std::optional<CrashEvent> {
            HandledErrorReporter::rememberLastEvent(event.eventId, event.type);
            return event;
        };
        reporter.start(std::move(options));
    }
    ~OutboxReporter() { HandledErrorReporter::resetForTesting(); }

    QJsonObject lastFile() const
    {
        QDir outbox(folder.path() + QStringLiteral("/Reports"));
        const QStringList files = outbox.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
        QFile file(outbox.filePath(files.last()));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST(ProblemReportSubmit, TheOutboxHoldsExactlyThePayload)
{
    OutboxReporter outbox;
    const QString errorEvent = outbox.reporter.captureMessage(QStringLiteral("Handled application error"));
    outbox.reporter.captureFeedback(QStringLiteral("relato anterior"), QString()); // never linked to

    const ProblemReportDraft draft{ProblemReportOrigin::socialRow, ProblemReportTransferKind::social,
                                   QStringLiteral("Vídeo privado"), QStringLiteral("YouTube")};
    ProblemReport::Payload payload;
    payload.message = ProblemReport::composeMessage(QStringLiteral("[TESTE] não baixa"), draft.errorMessage);
    payload.email = QStringLiteral("ana@exemplo.com");
    payload.tags = ProblemReport::tags(draft.origin, draft.transferKind, environment, true);
    payload.technicalReport = ProblemReport::technicalReport(draft, environment, {}, QDateTime::currentDateTimeUtc());
    ProblemReport::submit(payload, outbox.reporter);

    const QJsonObject sent = outbox.lastFile();
    EXPECT_EQ(sent.value(QStringLiteral("type")).toString(), QStringLiteral("feedback"));
    EXPECT_EQ(sent.value(QStringLiteral("message")).toString(), payload.message);
    EXPECT_EQ(reportText(sent.value(QStringLiteral("message")).toString()),
              "[TESTE] não baixa\n\nErro mostrado no app: Vídeo privado");
    EXPECT_EQ(sent.value(QStringLiteral("contact_email")).toString(), QStringLiteral("ana@exemplo.com"));
    EXPECT_EQ(sent.value(QStringLiteral("associated_event_id")).toString(), errorEvent);
    EXPECT_EQ(sent.value(QStringLiteral("attachment_name")).toString(), QStringLiteral("relatorio-tecnico.txt"));
    EXPECT_EQ(sent.value(QStringLiteral("attachment_content_type")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(QByteArray::fromBase64(sent.value(QStringLiteral("attachment")).toString().toLatin1()),
              payload.technicalReport->toUtf8());
    QVariantMap expectedTags;
    for (auto it = payload.tags.cbegin(); it != payload.tags.cend(); ++it)
        expectedTags.insert(it.key(), it.value());
    EXPECT_EQ(sent.value(QStringLiteral("tags")).toObject().toVariantMap(), expectedTags);

    // The version tags stay on the scope, the report's own go; a breadcrumb follows.
    const QVariantMap scope = outbox.reporter.tags();
    EXPECT_EQ(scope.keys(), (QStringList{QStringLiteral("app_build"), QStringLiteral("app_version")}));
    const std::vector<CrashBreadcrumb> crumbs = outbox.reporter.breadcrumbs();
    ASSERT_FALSE(crumbs.empty());
    EXPECT_EQ(crumbs.back().category, QStringLiteral("feedback"));
    EXPECT_EQ(crumbs.back().message, QStringLiteral("Relato de problema enviado"));
    outbox.reporter.captureMessage(QStringLiteral("depois"));
    EXPECT_FALSE(outbox.lastFile().value(QStringLiteral("tags")).toObject().contains(QStringLiteral("report_origin")));
}

TEST(ProblemReportSubmit, WithoutAddressOrReportNothingOfThemIsSent)
{
    OutboxReporter outbox;
    ProblemReport::Payload payload;
    payload.message = QStringLiteral("sem anexo");
    payload.tags = ProblemReport::tags(ProblemReportOrigin::helpMenu, ProblemReportTransferKind::none, environment,
                                       false);
    ProblemReport::submit(payload, outbox.reporter);
    const QJsonObject sent = outbox.lastFile();
    EXPECT_FALSE(sent.contains(QStringLiteral("contact_email")));
    EXPECT_EQ(sent.value(QStringLiteral("attachment")).toString(), QString());
    EXPECT_EQ(sent.value(QStringLiteral("attachment_name")).toString(), QString());
    EXPECT_EQ(sent.value(QStringLiteral("associated_event_id")).toString(), QString());
}

}
