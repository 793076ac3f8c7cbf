/*
 * Follows a handled error from the call that reports it to the stored event. Cancellations vanish,
 * a full disk becomes a breadcrumb, repeats under one key are dropped for a while, and the rest is
 * sent with redacted text, filtered extras and a grouping fingerprint. Helpers such as redact()
 * and sanitizedExtras() are tested directly; the fixture tests go through report() or
 * captureMessage(), read back events() and breadcrumbs(), and advance the fixture's clock by hand.
 * The last event id is held outside any object, so its test resets it before and after.
 */
#include "ReporterFixture.h"

#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "foundation/HandledErrorReporter.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

using kovi::test::ReporterFixture;
namespace Reporter = HandledErrorReporter;

namespace {

// Domain and type name are equal here, so tests that must tell them apart replace the domain. The
// description must not read "cancelled", or report() would ignore the error.
PlatformError driveError(qint64 code = 7)
{
    PlatformError error;
    error.domain = QStringLiteral("KoviRadurevava.DriveError");
    error.code = code;
    error.typeName = QStringLiteral("KoviRadurevava.DriveError");
    error.description = QStringLiteral("Falha ao listar");
    return error;
}

// Serves as the middle link of the disk-full chain, which puts the cause two levels below the
// error that is reported.
PlatformError cocoaWriteError()
{
    PlatformError error;
    error.domain = ErrorDomain::cocoa;
    error.code = 512;
    error.typeName = QStringLiteral("CocoaError");
    error.description = QStringLiteral("Não foi possível gravar");
    return error;
}

}

// MARK: - Redaction

struct RedactionCase {
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores.
    const char *name;
    QString input;
    QString expected;
};

class Redaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, ReplacesSecretsAndPersonalDataAndKeepsTheRest)
{
    // Compares the full text, so the words around a secret and the rewritten separator count as
    // well: "refresh_token: 1//0gXyZ, depois" must become "refresh_token=<redacted>, depois".
    EXPECT_EQ(Reporter::redact(GetParam().input), GetParam().expected);
}

// Cases that must change stand beside lookalikes that must not. A form field code= and a quoted
// JSON "code" are secrets, while errorCode=28, "status code: 503" and the numeric JSON code 401
// are diagnostics and stay. An authorization value goes together with its scheme, yet the "fim"
// behind it remains. In JSON the blanks around the colon disappear and the quotes stay, so the
// result still reads as JSON. A value cut off before its closing quote is redacted too and gains
// the quote.
INSTANTIATE_TEST_SUITE_P(
    Patterns, Redaction,
    ::testing::Values(
        RedactionCase{"email", QStringLiteral("conta Maria.Silva+drive@Example.com.br falhou"),
                      QStringLiteral("conta <email> falhou")},
        // A parenthesis may stand in a link: the link goes to its blank.
        RedactionCase{"url", QStringLiteral("GET https://www.googleapis.com/drive/v3/files?q=x) falhou"),
                      QStringLiteral("GET <url> falhou")},
        // A name may hold blanks: a path outside quotes runs to the end of its line.
        RedactionCase{"macHome", QStringLiteral("em /Users/maria/Downloads/a b.txt"), QStringLiteral("em <path>")},
        RedactionCase{"linuxHome", QStringLiteral("falha em /home/maria/Downloads/relatório.pdf agora"),
                      QStringLiteral("falha em <path>")},
        RedactionCase{"quotedPath", QStringLiteral("falha em \"/home/maria/Férias 2026.mp4\" agora"),
                      QStringLiteral("falha em \"<path>\" agora")},
        RedactionCase{"linuxHomeFolderOnly", QStringLiteral("pasta /home/maria"), QStringLiteral("pasta <path>")},
        RedactionCase{"root", QStringLiteral("arquivo /root/.config/kovi.json"), QStringLiteral("arquivo <path>")},
        // Every absolute path, not only the user's folders.
        RedactionCase{"otherFolder", QStringLiteral("/rootfs/x"), QStringLiteral("<path>")},
        // Outside problem reports quoted names stay, so the tools' file names
        // must go as paths.
        RedactionCase{"relativeFileName", QStringLiteral("falha em Vídeos/Férias 2026.mp4"),
                      QStringLiteral("falha em <path>")},
        RedactionCase{"ytDlpMerge", QStringLiteral("[Merger] Merging formats into \"Férias 2026.mp4\""),
                      QStringLiteral("[Merger] Merging formats into <path>")},
        RedactionCase{"address", QStringLiteral("conectando a [2001:db8::1]:443 e 192.168.0.10:8080"),
                      QStringLiteral("conectando a <url> e <url>")},
        RedactionCase{"media", QStringLiteral("disco /media/maria/PEN/video.mp4"), QStringLiteral("disco <path>")},
        RedactionCase{"runMedia", QStringLiteral("disco /run/media/maria/PEN/video.mp4"),
                      QStringLiteral("disco <path>")},
        RedactionCase{"authorizationBearer", QStringLiteral("Authorization: Bearer ya29.a0AfH6SMBx-9"),
                      QStringLiteral("Authorization=<redacted>")},
        RedactionCase{"authorizationBasic", QStringLiteral("Authorization: Basic dXNlcjpwYXNz fim"),
                      QStringLiteral("Authorization=<redacted> fim")},
        RedactionCase{"jsonAuthorizationHeader", QStringLiteral("{\"Authorization\": \"Bearer ya29.x\"}"),
                      QStringLiteral("{\"Authorization\":\"<redacted>\"}")},
        RedactionCase{"bareBearer", QStringLiteral("enviado com Bearer abc.DEF_123 ao servidor"),
                      QStringLiteral("enviado com Bearer <redacted> ao servidor")},
        RedactionCase{"assignment", QStringLiteral("access_token=abc123&expires=10"),
                      QStringLiteral("access_token=<redacted>&expires=10")},
        RedactionCase{"assignmentColon", QStringLiteral("refresh_token: 1//0gXyZ, depois"),
                      QStringLiteral("refresh_token=<redacted>, depois")},
        RedactionCase{"tokenWord", QStringLiteral("token=segredo"), QStringLiteral("token=<redacted>")},
        RedactionCase{"clientSecret", QStringLiteral("client_secret=GOCSPX-abc_DEF"),
                      QStringLiteral("client_secret=<redacted>")},
        RedactionCase{"jsonAccessToken", QStringLiteral("{\"access_token\": \"ya29.abc\", \"expires_in\": 3599}"),
                      QStringLiteral("{\"access_token\":\"<redacted>\", \"expires_in\": 3599}")},
        RedactionCase{"jsonRefreshToken", QStringLiteral("{\"refresh_token\":\"1//0gabc\"}"),
                      QStringLiteral("{\"refresh_token\":\"<redacted>\"}")},
        RedactionCase{"jsonClientSecret", QStringLiteral("{\"client_secret\" : \"s3cr\\\"et\"}"),
                      QStringLiteral("{\"client_secret\":\"<redacted>\"}")},
        RedactionCase{"jsonCode", QStringLiteral("{\"code\": \"4/0AX4XfWh\", \"state\": \"abc\"}"),
                      QStringLiteral("{\"code\":\"<redacted>\", \"state\": \"abc\"}")},
        RedactionCase{"jsonIdToken", QStringLiteral("{\"id_token\":\"eyJhbGciOi.eyJzdWIi.sig\"}"),
                      QStringLiteral("{\"id_token\":\"<redacted>\"}")},
        RedactionCase{"jsonCodeVerifier", QStringLiteral("{\"code_verifier\":\"abcDEF123\"}"),
                      QStringLiteral("{\"code_verifier\":\"<redacted>\"}")},
        RedactionCase{"jsonUnterminated", QStringLiteral("{\"access_token\": \"ya29.abc"),
                      QStringLiteral("{\"access_token\":\"<redacted>\"")},
        RedactionCase{"formCode", QStringLiteral("code=4/0AbCdEf&state=xyz"),
                      QStringLiteral("code=<redacted>&state=xyz")},
        RedactionCase{"formCodeVerifier", QStringLiteral("grant&code_verifier=abc-DEF"),
                      QStringLiteral("grant&code_verifier=<redacted>")},
        RedactionCase{"googleAccessTokenShape", QStringLiteral("recebido ya29.a0AfH6SMBx"),
                      QStringLiteral("recebido <redacted>")},
        RedactionCase{"googleSecretShape", QStringLiteral("segredo GOCSPX-1a2B3c"), QStringLiteral("segredo <redacted>")},
        RedactionCase{"errorCodeKept", QStringLiteral("errorCode=28 status code: 503"),
                      QStringLiteral("errorCode=28 status code: 503")},
        RedactionCase{"googleErrorCodeKept", QStringLiteral("{\"error\":{\"code\":401,\"message\":\"x\"}}"),
                      QStringLiteral("{\"error\":{\"code\":401,\"message\":\"x\"}}")},
        RedactionCase{"plainText", QStringLiteral("Falha ao gravar o histórico"),
                      QStringLiteral("Falha ao gravar o histórico")}),
    [](const ::testing::TestParamInfo<RedactionCase> &info) { return std::string(info.param.name); });

TEST(RedactionCut, TextIsCutToOneThousandCharactersAfterRedaction)
{
    // An address that the cut at 1000 would split in half is removed whole.
    const QString split = QString(990, QLatin1Char('x')) + QStringLiteral(" maria.silva@example.com");
    // Cutting first would keep 990 letters, a blank and "maria.sil", which no longer looks like an
    // address. Redacting first gives 991 + 7 = 998 characters, so the marker fits whole.
    const QString redacted = Reporter::redact(split);
    EXPECT_FALSE(redacted.contains(QStringLiteral("maria")));
    EXPECT_LE(redacted.size(), 1000);

    const QString splitPath = QString(992, QLatin1Char('x')) + QStringLiteral(" /home/maria/x");
    // Searches for "mar" so that part of the folder name fails as well. The redacted text has 993
    // + 6 = 999 characters, just within the limit.
    EXPECT_FALSE(Reporter::redact(splitPath).contains(QStringLiteral("mar")));

    // Redaction that shortens the text lets the text after it into the kept part.
    const QString longUrl = QStringLiteral("https://example.com/") + QString(3000, QLatin1Char('a'));
    // The link alone has 3020 characters, so cutting first would lose "fim". After redaction the
    // whole text is nine characters long.
    EXPECT_EQ(Reporter::redact(longUrl + QStringLiteral(" fim")), QStringLiteral("<url> fim"));

    // Text without secrets is cut plainly, with no ellipsis or other mark at the end.
    EXPECT_EQ(Reporter::redact(QString(1500, QLatin1Char('b'))), QString(1000, QLatin1Char('b')));
}

TEST(RedactionCut, VeryLongTextsLeaveNoFragmentOfASecretBehind)
{
    // The address crosses the point where very long texts are shortened before
    // the patterns run; after the address is gone nothing of it may remain.
    const QString url = QStringLiteral("https://example.com/") + QString(7975, QLatin1Char('a'));
    // The link takes 7995 characters, so the address covers characters 7997 to 8019. A piece such
    // as "maria.s" matches no address pattern, so the early shortening must not leave one behind.
    const QString text = url + QStringLiteral(" maria.silva@example.com e mais texto");
    const QString redacted = Reporter::redact(text);
    EXPECT_FALSE(redacted.contains(QStringLiteral("maria")));
    // The link ends just before that point and must still be recognised and replaced as a whole.
    EXPECT_TRUE(redacted.startsWith(QStringLiteral("<url>")));
}

TEST(RedactionCut, CountsUserPerceivedCharacters)
{
    QString decomposed;
    // Each round adds one visible letter made of two UTF-16 units, 2400 units in all. Counting
    // units would keep only 500 letters.
    for (int i = 0; i < 1200; ++i)
        decomposed += QStringLiteral("e\u0301");
    const QString redacted = Reporter::redact(decomposed);
    EXPECT_EQ(redacted.size(), 2000); // 1000 letters, each with its accent
    // A cut between a letter and its accent would leave a bare "e" at the end.
    EXPECT_TRUE(redacted.endsWith(QStringLiteral("e\u0301")));

    QString emoji;
    // The same rule for surrogate pairs: 1001 symbols are one too many, and the 1000 kept occupy
    // 2000 units. The size() of redacted text can therefore exceed 1000.
    for (int i = 0; i < 1001; ++i)
        emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    EXPECT_EQ(Reporter::redact(emoji).size(), 2000);
}

// MARK: - Classification helpers

TEST(HandledErrorClassification, ConnectivityCodesOnlyInTheUrlDomain)
{
    for (qint64 code : {-1009, -1005, -1001, -1004, -1003, -1006, -1018, -1020})
        EXPECT_TRUE(Reporter::isConnectivityError(PlatformError::url(code, {}))) << code;
    // -1011 lies between the accepted -1009 and -1018, so the check has to be a list of codes and
    // cannot become a range.
    for (qint64 code : {-999, -1000, -1011, -1200})
        EXPECT_FALSE(Reporter::isConnectivityError(PlatformError::url(code, {}))) << code;
    // The number -1009 is accepted above; here only the domain differs.
    PlatformError otherDomain = driveError(-1009);
    EXPECT_FALSE(Reporter::isConnectivityError(otherDomain));
}

TEST(HandledErrorClassification, DedupeKeyNamesTypeDomainAndCodeUnredacted)
{
    PlatformError error = driveError(42);
    error.domain = QStringLiteral("dominio maria@example.com");
    // The parts are the caller's step, then type, domain and code. Redacting the domain would turn
    // different addresses into the same "<email>" and let one error silence another.
    EXPECT_EQ(Reporter::dedupeKey(QStringLiteral("history_save"), error),
              QStringLiteral("history_save|KoviRadurevava.DriveError|dominio maria@example.com|42"));
}

TEST(HandledErrorClassification, SanitizedExtrasKeepOnlyAllowListedPlainValues)
{
    // The path is plain text and still goes, so having a simple type is not enough to be kept. The
    // date, the list and the empty QVariant go as well, while text that stays is redacted.
    const QVariantMap context{
        {QStringLiteral("path"), QStringLiteral("/home/maria/x")},
        {QStringLiteral("reason"), QStringLiteral("conta maria@example.com token=abc")},
        {QStringLiteral("status"), 404},
        {QStringLiteral("totalBytes"), qint64(5'000'000'000)},
        {QStringLiteral("elapsedSeconds"), 1.5},
        {QStringLiteral("hasBackup"), true},
        {QStringLiteral("attempt"), QDateTime::currentDateTimeUtc()},
        {QStringLiteral("count"), QStringList{QStringLiteral("a")}},
        {QStringLiteral("phase"), QVariant()},
    };
    const QVariantMap extras = Reporter::sanitizedExtras(context);
    // A QVariantMap is sorted by key, so the expected names are alphabetical and not in the order
    // of insertion.
    EXPECT_EQ(extras.keys(), (QStringList{QStringLiteral("elapsedSeconds"), QStringLiteral("hasBackup"),
                                          QStringLiteral("reason"), QStringLiteral("status"),
                                          QStringLiteral("totalBytes")}));
    EXPECT_EQ(extras.value(QStringLiteral("reason")).toString(), QStringLiteral("conta <email> token=<redacted>"));
    // Five billion does not fit in 32 bits, so this fails if the number is narrowed on the way.
    EXPECT_EQ(extras.value(QStringLiteral("totalBytes")).toLongLong(), 5'000'000'000);
}

TEST(HandledErrorClassification, ApplyScopeSetsExtrasOnlyWhenSomeSurvive)
{
    CrashScope empty;
    empty.setExtra(QStringLiteral("keep"), 1);
    // Filtering leaves nothing of this context. Setting the empty result would wipe the "keep"
    // extra stored before, so the extras must be left alone while the level is still applied.
    Reporter::applyScope(empty, {{QStringLiteral("path"), QStringLiteral("x")}}, ReportLevel::warning);
    EXPECT_EQ(empty.extras().value(QStringLiteral("keep")).toInt(), 1);
    EXPECT_EQ(empty.level(), ReportLevel::warning);

    CrashScope scope;
    Reporter::applyScope(scope, {{QStringLiteral("step"), QStringLiteral("save")}}, ReportLevel::error);
    EXPECT_EQ(scope.extras(), (QVariantMap{{QStringLiteral("step"), QStringLiteral("save")}}));
}

TEST(HandledErrorClassification, LastEventIgnoresFeedback)
{
    // The remembered id is shared by the whole process; without this reset an earlier test could
    // leave one, and the reset at the end keeps "ccc" from later tests.
    Reporter::resetForTesting();
    EXPECT_FALSE(Reporter::lastEventID().has_value());
    // Without a type the id counts as an ordinary event. A feedback id must not replace it, so the
    // last id keeps naming an error and not the user's own message.
    Reporter::rememberLastEvent(QStringLiteral("aaa"));
    Reporter::rememberLastEvent(QStringLiteral("bbb"), QStringLiteral("feedback"));
    EXPECT_EQ(Reporter::lastEventID(), QStringLiteral("aaa"));
    Reporter::rememberLastEvent(QStringLiteral("ccc"), QStringLiteral("event"));
    EXPECT_EQ(Reporter::lastEventID(), QStringLiteral("ccc"));
    Reporter::resetForTesting();
}

// MARK: - report

using HandledErrorReport = ReporterFixture;

TEST_F(HandledErrorReport, CancellationsLeaveNoTraceEvenWithADedupeKey)
{
    PlatformError described = driveError();
    // The drive domain and code say nothing of a cancellation, so the description alone must
    // decide, whatever its letter case.
    described.description = QStringLiteral("CaNcElLeD");
    // Three ways to recognise a cancellation: a code in the URL domain, the description, and the
    // dedicated cancellation error.
    for (const PlatformError &error : {PlatformError::url(UrlErrorCode::cancelled, QStringLiteral("x")), described,
                                       PlatformError::cancellation()}) {
        Reporter::report(error, {{QStringLiteral("step"), QStringLiteral("x")}});
        Reporter::report(error, {}, ReportLevel::error, QStringLiteral("key"));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(breadcrumbs().empty());
    // No window was opened for the key either.
    Reporter::report(driveError(), {}, ReportLevel::error, QStringLiteral("key"));
    // The cancellations used this same key and the clock has not moved. Had one of them opened a
    // window, this real error would be dropped and the count would be zero.
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(HandledErrorReport, DiskFullBecomesABreadcrumbAtAnyDepth)
{
    // The cause is the innermost error, posix 28, which is ENOSPC on Linux. A check of the outer
    // error or of its direct cause alone would miss it.
    const PlatformError wrapped = driveError().withUnderlying(cocoaWriteError().withUnderlying(PlatformError::posix(28)));
    Reporter::report(wrapped, {}, ReportLevel::error, QStringLiteral("disk"));
    // The repeated key does not suppress the second breadcrumb: a full disk is handled ahead of
    // the dedupe window. Two from here and one from the next call make three.
    Reporter::report(wrapped, {}, ReportLevel::error, QStringLiteral("disk"));
    Reporter::report(SegmentedRadurevaVaror::make(SegmentedRadurevaVaror::Case::insufficientDiskSpace,
                                                  QStringLiteral("Espaço insuficiente")),
                     {});
    EXPECT_TRUE(events().empty());
    const auto crumbs = breadcrumbs();
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0].category, QStringLiteral("disk"));
    EXPECT_EQ(crumbs[0].level, ReportLevel::info);
    // Names the outer error, by the last part of its type name and its code, rather than the posix
    // error that decided the case.
    EXPECT_EQ(crumbs[0].message, QStringLiteral("Disco cheio no destino: DriveError 7"));
    // The 3 is the code this case carries; its description does not appear in the breadcrumb.
    EXPECT_EQ(crumbs[2].message, QStringLiteral("Disco cheio no destino: SegmentedRadurevaVaror 3"));
}

// The times tell apart three ways of counting. Measured from the last attempt, t 60 would be
// dropped because of t 30; measured from the first report, t 119 would be sent. Only counting from
// the last report sent gives the expected result.
TEST_F(HandledErrorReport, DedupeWindowRunsFromTheLastReportSent)
{
    const QString key = QStringLiteral("list|x");
    Reporter::report(driveError(), {}, ReportLevel::error, key);       // t 0: sent
    clock = clock + 30;
    Reporter::report(driveError(), {}, ReportLevel::error, key);       // t 30: dropped
    clock = clock + 30;
    Reporter::report(driveError(), {}, ReportLevel::error, key);       // t 60: exactly the interval, sent
    clock = clock + 59;
    Reporter::report(driveError(), {}, ReportLevel::error, key);       // t 119: dropped
    Reporter::report(driveError(), {}, ReportLevel::error);            // no key: always sent
    // Sent at t 0, at t 60 and without a key.
    EXPECT_EQ(events().size(), 3u);

    const QString once = QStringLiteral("history_save|x");
    // With this interval the key never opens again within the run: a jump of a billion seconds,
    // over thirty years, adds nothing, so the total grows only from 3 to 4.
    Reporter::report(driveError(), {}, ReportLevel::error, once, Reporter::oncePerRun);
    clock = clock + 1.0e9;
    Reporter::report(driveError(), {}, ReportLevel::error, once, Reporter::oncePerRun);
    EXPECT_EQ(events().size(), 4u);
}

struct FingerprintCase {
    const char *name;
    QVariantMap context;
    // Holds only the part that depends on the context; the test puts the type name and code in
    // front.
    QStringList tail; // after the type name and the code
};

// Adds only the parameter interface, because the fixture already derives from the test base class.
// TestWithParam would bring in a second copy of that base.
class HandledErrorFingerprint : public ReporterFixture, public ::testing::WithParamInterface<FingerprintCase> {};

TEST_P(HandledErrorFingerprint, GroupsByTypeCodeStepAndStatus)
{
    // This 404 is the error's own code and fills the second place of the fingerprint. A status in
    // the context is separate and shows up as "status-404".
    Reporter::report(driveError(404), GetParam().context, ReportLevel::warning);
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].fingerprint,
              QStringList({QStringLiteral("KoviRadurevava.DriveError"), QStringLiteral("404")}) + GetParam().tail);
}

// The step is used if it is text, otherwise the operation, otherwise "none": a step of 3 with
// operation "upload" ends in "upload". The step is redacted first, so an address in it does not
// split a group per user. A status adds an entry only as a positive integer of either width; 0, -3
// and the text "404" add none.
INSTANTIATE_TEST_SUITE_P(
    Contexts, HandledErrorFingerprint,
    ::testing::Values(
        FingerprintCase{"stepAndStatus",
                        {{QStringLiteral("step"), QStringLiteral("list maria@example.com")}, {QStringLiteral("status"), 404}},
                        {QStringLiteral("list <email>"), QStringLiteral("status-404")}},
        FingerprintCase{"longLongStatus",
                        {{QStringLiteral("step"), QStringLiteral("s")}, {QStringLiteral("status"), qint64(503)}},
                        {QStringLiteral("s"), QStringLiteral("status-503")}},
        FingerprintCase{"zeroStatus",
                        {{QStringLiteral("step"), QStringLiteral("s")}, {QStringLiteral("status"), 0}},
                        {QStringLiteral("s")}},
        FingerprintCase{"negativeStatus", {{QStringLiteral("status"), -3}}, {QStringLiteral("none")}},
        FingerprintCase{"textStatus", {{QStringLiteral("status"), QStringLiteral("404")}}, {QStringLiteral("none")}},
        FingerprintCase{"operationWhenStepIsNotText",
                        {{QStringLiteral("step"), 3}, {QStringLiteral("operation"), QStringLiteral("upload")}},
                        {QStringLiteral("upload")}},
        FingerprintCase{"nothing", {}, {QStringLiteral("none")}}),
    [](const ::testing::TestParamInfo<FingerprintCase> &info) { return std::string(info.param.name); });

TEST_F(HandledErrorReport, EventCarriesMessageLevelAndOwnErrorFields)
{
    PlatformError error = driveError(-7);
    error.domain = QStringLiteral("Domínio de maria@example.com");
    // The context tries to supply its own error code and type. The values taken from the error
    // must win, so -7 is stored and not 999.
    Reporter::report(error,
                     {{QStringLiteral("errorCode"), 999},
                      {QStringLiteral("errorType"), QStringLiteral("falso")},
                      {QStringLiteral("path"), QStringLiteral("/home/maria/segredo")},
                      {QStringLiteral("reason"), QStringLiteral("Authorization: Bearer ya29.segredo")}},
                     ReportLevel::warning);
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    const CrashEvent &event = recorded[0];
    // The message uses the short type name, while the errorType extra keeps the full one. The
    // domain is redacted in both places where it appears.
    EXPECT_EQ(event.message, QStringLiteral("Handled application error: DriveError Domínio de <email> -7"));
    EXPECT_EQ(event.level, ReportLevel::warning);
    EXPECT_EQ(event.extras.value(QStringLiteral("errorCode")).toLongLong(), -7);
    EXPECT_EQ(event.extras.value(QStringLiteral("errorType")).toString(), QStringLiteral("KoviRadurevava.DriveError"));
    EXPECT_EQ(event.extras.value(QStringLiteral("errorDomain")).toString(), QStringLiteral("Domínio de <email>"));
    EXPECT_FALSE(event.extras.contains(QStringLiteral("path")));

    // Searching the encoded bytes covers every encoded field at once, including any that the
    // checks above do not look at.
    const QByteArray json = CrashReporter::encodeEvent(event);
    for (const char *secret : {"maria", "ya29", "segredo"})
        EXPECT_FALSE(json.contains(secret)) << secret << " in " << json.constData();
}

TEST_F(HandledErrorReport, CaptureMessageRedactsBeforeCuttingAndKeepsAllowListedContext)
{
    // The text before the address has 37 + 950 + 1 = 988 characters. Cutting at 1000 first would
    // keep "maria.silva@", which is no complete address; redacting first gives 995 characters with
    // the marker intact.
    const QString message = QStringLiteral("Segmented download checksum mismatch ") + QString(950, QLatin1Char('.'))
        + QStringLiteral(" maria.silva@example.com");
    Reporter::captureMessage(message, ReportLevel::warning,
                             {{QStringLiteral("partCount"), 3}, {QStringLiteral("fileName"), QStringLiteral("a.txt")}});
    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_FALSE(recorded[0].message.contains(QStringLiteral("maria")));
    EXPECT_LE(recorded[0].message.size(), 1000);
    EXPECT_EQ(recorded[0].level, ReportLevel::warning);
    // The file name is filtered out. A plain message has no error behind it, so no error code,
    // type or domain may be added to the extras either.
    EXPECT_EQ(recorded[0].extras, (QVariantMap{{QStringLiteral("partCount"), 3}}));
}
