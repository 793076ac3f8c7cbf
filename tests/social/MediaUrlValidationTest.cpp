// Media links before they reach yt-dlp: completion, refusals with their
// messages, escapes kept, and the breadcrumb of a refusal.
#include "foundation/ReporterFixture.h"
#include "social/MediaUrlValidation.h"
#include "social/UrlReference.h"

#include <gtest/gtest.h>

using kovi::test::ReporterFixture;
using Reason = MediaURLRejection::Reason;

namespace {

// Runs a table of link texts through MediaUrlValidation and checks each for the address it becomes
// or for the reason, host and message of its refusal. A null accepted field sends a row down the
// refusal path, where the functions that start from the raw text must agree with what parse()
// returned. The remaining tests take the breadcrumbs that validate() leaves, then hostGuess() and
// the UrlReference parser on their own.
struct LinkCase {
    const char *text;
    const char *accepted;        // the normalised address, or null when refused
    // Read only for refused rows; accepted rows leave this and the fields below at their defaults.
    Reason reason = Reason::empty;
    // Null expects a refusal that carries no host at all. Where given, it is in lower case and can
    // include the port text, as in example.com:80a.
    const char *host = nullptr;  // of the refusal
    const char *message = nullptr;
};

const LinkCase linkCases[] = {
    {" \n\t ", nullptr, Reason::empty, nullptr, "Cole um link de vídeo para baixar."},
    {"--exec rm", nullptr, Reason::looksLikeFlag, nullptr, "Link inválido. Confira se copiou o endereço inteiro."},
    {"-o/tmp/x", nullptr, Reason::looksLikeFlag, nullptr, "Link inválido. Confira se copiou o endereço inteiro."},
    {"youtube.com/watch?v=abc", "https://youtube.com/watch?v=abc"},
    {"  www.example.com/v/1.mp4\n", "https://www.example.com/v/1.mp4"},
    {"//cdn.example.com/a.mp4", "https://cdn.example.com/a.mp4"},
    {"HTTPS://Example.com/Video", "HTTPS://Example.com/Video"},
    {"http://127.0.0.1:8080/clip.mp4", "http://127.0.0.1:8080/clip.mp4"},
    {"https://example.com/a%20b.mp4#t=10", "https://example.com/a%20b.mp4#t=10"},
    {"https://example.com/música ção.mp4", "https://example.com/m%C3%BAsica%20%C3%A7%C3%A3o.mp4"},
    {"https://example.com/🎬?q=1", "https://example.com/%F0%9F%8E%AC?q=1"},
    {"example.com:8080/path", nullptr, Reason::unsupportedScheme, nullptr,
     "Link não suportado: use um endereço que comece com http ou https."},
    {"hello world.com/x", nullptr, Reason::unsupportedScheme, nullptr,
     "Link não suportado: use um endereço que comece com http ou https."},
    {"plain words", nullptr, Reason::unsupportedScheme, nullptr,
     "Link não suportado: use um endereço que comece com http ou https."},
    {"ftp://Files.Example.com/x.mp4", nullptr, Reason::unsupportedScheme, "files.example.com",
     "Link não suportado (files.example.com): use um endereço que comece com http ou https."},
    {"https:///path/only", nullptr, Reason::missingHost, nullptr, "Link inválido: falta o site no endereço."},
    {"https:video.mp4", nullptr, Reason::missingHost, nullptr, "Link inválido: falta o site no endereço."},
    {"https://Example.com:80a/x", nullptr, Reason::malformed, "example.com:80a",
     "Link inválido (example.com:80a). Confira se copiou o endereço inteiro."},
    {"https://example.com/%zz", nullptr, Reason::malformed, "example.com",
     "Link inválido (example.com). Confira se copiou o endereço inteiro."},
    {"https://example.com/a#b#c", nullptr, Reason::malformed, "example.com",
     "Link inválido (example.com). Confira se copiou o endereço inteiro."},
};

class MediaUrlValidationTest : public ReporterFixture {};

}

TEST_F(MediaUrlValidationTest, EachTextIsAcceptedAsOneAddressOrRefusedWithItsReasonAndMessage)
{
    for (const LinkCase &c : linkCases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const auto parsed = MediaUrlValidation::parse(text);
        if (c.accepted) {
            // Fatal, because std::get below would throw on the other alternative. It ends the
            // whole test, so the rows after a failing one are not tried.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed));
            EXPECT_EQ(std::get<QString>(parsed), QString::fromUtf8(c.accepted));
            EXPECT_EQ(MediaUrlValidation::validate(text), QString::fromUtf8(c.accepted));
            // Accepted rows have no message, so they must not reach the refusal checks.
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<MediaURLRejection>(parsed));
        const MediaURLRejection rejection = std::get<MediaURLRejection>(parsed);
        EXPECT_EQ(rejection.reason, c.reason);
        // A missing host is expected as nullopt, which is not equal to an empty string.
        EXPECT_EQ(rejection.host, c.host ? std::optional<QString>(QString::fromUtf8(c.host)) : std::nullopt);
        EXPECT_EQ(MediaUrlValidation::rejectionMessage(rejection), QString::fromUtf8(c.message));
        // The message is reached in two ways, from the rejection in hand and from the raw text,
        // and both must give the same words.
        EXPECT_EQ(MediaUrlValidation::refusalMessage(text), QString::fromUtf8(c.message));
        EXPECT_FALSE(MediaUrlValidation::validate(text).has_value());
    }
}

TEST_F(MediaUrlValidationTest, ARefusalLeavesOneRedactedBreadcrumbAndAnAcceptedLinkNone)
{
    // The accepted link goes first, so the list is still empty when it is checked and the two
    // entries counted later belong to the refusals.
    MediaUrlValidation::validate(QStringLiteral("https://example.com/ok.mp4"));
    EXPECT_TRUE(breadcrumbs().empty());

    MediaUrlValidation::validate(QStringLiteral("ftp://Fulano.Silva@Example.com/x"));
    MediaUrlValidation::validate(QStringLiteral("   "));
    const std::vector<CrashBreadcrumb> left = breadcrumbs();
    // Fatal, since the lines below index both entries.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].category, QStringLiteral("social-download"));
    EXPECT_EQ(left[0].level, ReportLevel::info);
    // Only the beginning is compared, which leaves open how the host is written.
    EXPECT_TRUE(left[0].message->startsWith(QStringLiteral("Media URL rejected: reason=unsupportedScheme host=")));
    EXPECT_FALSE(left[0].message->contains(QStringLiteral("fulano"))) << left[0].message->toStdString();
    EXPECT_EQ(*left[1].message, QStringLiteral("Media URL rejected: reason=empty host=none"));
}

TEST(MediaUrlHostGuess, TakesTheFirstPieceAfterTheSchemeLowerCasedAndCut)
{
    // The port stays with the host, while path, query and fragment are cut off.
    EXPECT_EQ(MediaUrlValidation::hostGuess(QStringLiteral("https://WWW.Site.com:9/a?b#c")),
              QStringLiteral("www.site.com:9"));
    // With two separators in the text, the piece after the last :// is the one taken.
    EXPECT_EQ(MediaUrlValidation::hostGuess(QStringLiteral("a://b://Host/x")), QStringLiteral("host"));
    // Nothing but separators remains after the scheme, so there is no guess rather than an empty
    // one.
    EXPECT_EQ(MediaUrlValidation::hostGuess(QStringLiteral("https:///?#")), std::nullopt);
    // Text without a scheme is still guessed at, and 100 letters are cut to 80.
    EXPECT_EQ(MediaUrlValidation::hostGuess(QString(100, QLatin1Char('A')))->size(), 80);
}

TEST(UrlReferenceTest, SplitsAsTheRfcDoesAndRefusesCharactersOutOfPlace)
{
    // Parts come back as written: the host keeps its capital, %20 stays escaped and the port is
    // text. A slash is allowed in a query, so the query runs on to the # sign.
    const std::optional<UrlReference> full =
        UrlReference::parse(QStringLiteral("https://user:pw@Host.com:8443/p/a%20th?q=1&r=/x#frag"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheme, QStringLiteral("https"));
    EXPECT_EQ(full->userInfo, QStringLiteral("user:pw"));
    EXPECT_EQ(full->host, QStringLiteral("Host.com"));
    EXPECT_EQ(full->port, QStringLiteral("8443"));
    EXPECT_EQ(full->path, QStringLiteral("/p/a%20th"));
    EXPECT_EQ(full->query, QStringLiteral("q=1&r=/x"));
    EXPECT_EQ(full->fragment, QStringLiteral("frag"));
    // %41 is the byte 65, the letter A; decoding does not lower its case.
    EXPECT_EQ(UrlReference::parse(QStringLiteral("https://h%41st.com/"))->decodedHost(), QStringLiteral("hAst.com"));

    // Each address breaks one rule, in this order: a space in the host, a space in the path, an
    // escape with one digit, a scheme that starts with a digit, a letter as the port, a second #
    // and an unclosed bracket.
    for (const char *bad : {"https://exa mple.com/", "https://h.com/a b", "https://h.com/%4", "1http://h.com/",
                            "https://h.com:x/", "https://h.com/a#b#c", "https://[::1/"})
        EXPECT_FALSE(UrlReference::parse(QString::fromUtf8(bad))) << bad;
}
