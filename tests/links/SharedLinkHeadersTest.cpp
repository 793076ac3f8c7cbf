// Names and types read from the response head of Dropbox and OneDrive links:
// servers and link owners choose these texts, so every name that reaches the
// preview or the download queue has passed the queue's own rules.
#include "links/SharedLinkHeaders.h"

#include <gtest/gtest.h>

using namespace SharedLinkHeaders;

namespace {

// Takes the header as UTF-8 bytes ending at the first NUL, so a case that needs a NUL in the name
// has to write it as "%00".
std::optional<QString> disposition(const char *value)
{
    return contentDispositionFilename(QString::fromUtf8(value));
}

}

TEST(ContentDispositionFilename, ExtendedFormWinsAndIsDecodedPlainFormIsUnquoted)
{
    // The extended form wins in either order. Only the empty-language prefix UTF-8'' is cut off:
    // with 'pt' between the quotes the prefix stays in the name while %20 is still decoded. A
    // semicolon ends the value even inside quotes, so "a;b.txt" gives the opening quote and a, and
    // an empty value counts as no name.
    const std::pair<const char *, std::optional<const char *>> cases[] = {
        {"attachment; filename=\"relatório final.pdf\"", "relatório final.pdf"},
        {"attachment; filename=\"a.pdf\"; filename*=UTF-8''relat%C3%B3rio.pdf", "relatório.pdf"},
        {"attachment; filename*=UTF-8''relat%C3%B3rio.pdf; filename=\"a.pdf\"", "relatório.pdf"},
        {"ATTACHMENT; FILENAME=\"Foto.JPG\"", "Foto.JPG"},
        {"attachment; filename*=UTF-8''quebrado%", "quebrado%"},
        {"attachment; filename*=UTF-8'pt'nome%20simples.txt", "UTF-8'pt'nome simples.txt"},
        {"attachment; filename=", std::nullopt},
        {"attachment; filename=\"\"", std::nullopt},
        {"inline", std::nullopt},
        {"attachment; filename=\"a;b.txt\"", "\"a"},
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(disposition(value), expected ? std::optional<QString>(QString::fromUtf8(*expected)) : std::nullopt);
    }
    EXPECT_FALSE(contentDispositionFilename(std::nullopt));
}

TEST(SanitizedSharedFileName, PathsControlsDotsAndLengthNeverReachTheDisk)
{
    const QString fallback = QStringLiteral("Dropbox Download");
    // Separators and control characters turn into dashes, then dots and dashes at the front go:
    // "../../etc/passwd" would be "..-..-etc-passwd" and ends as "etc-passwd". A name with nothing
    // left, such as "///" or "..", yields the fallback. QStringLiteral takes its length from the
    // literal, so the text after the embedded NUL is kept.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  pasta/sub\\nome.txt "), QStringLiteral("pasta-sub-nome.txt")},
        {QStringLiteral("//dentro//"), QStringLiteral("dentro")},
        {QStringLiteral("a / b.txt"), QStringLiteral("a - b.txt")},
        {QStringLiteral("///"), fallback},
        {QStringLiteral("   "), fallback},
        {QStringLiteral(".."), fallback},
        {QStringLiteral("."), fallback},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("etc-passwd")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("nul\u0000byte\u0007.txt"), QStringLiteral("nul-byte-.txt")},
    };
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(sanitizedSharedFileName(name, fallback), expected);
    }
    // A name decoded from "%00" or "%2E%2E" is treated like any other.
    EXPECT_EQ(sanitizedSharedFileName(*disposition("attachment; filename*=UTF-8''%2E%2E"), fallback), fallback);
    EXPECT_EQ(sanitizedSharedFileName(*disposition("attachment; filename*=UTF-8''a%00b.txt"), fallback),
              QStringLiteral("a-b.txt"));

    // The limit counts UTF-8 bytes, not characters: 300 letters of two bytes each plus ".pdf" make
    // 604 bytes, which must come down to 255 or less.
    const QString longName = QString(300, QChar(0x00E9)) + QStringLiteral(".pdf");
    const QString cut = sanitizedSharedFileName(longName, fallback);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_FALSE(cut.isEmpty());
}

TEST(MimeTypes, ContentTypeIsLowerCasedAndOctetStreamIsRefinedByExtension)
{
    EXPECT_EQ(mimeTypeFromContentType(QStringLiteral("TEXT/HTML; charset=UTF-8")), QStringLiteral("text/html"));
    // An absent header, a null text and a header with nothing before its semicolon are alike: no
    // type was given.
    for (const std::optional<QString> &empty : {std::optional<QString>(), std::optional<QString>(QString()),
                                                std::optional<QString>(QStringLiteral(";"))})
        EXPECT_EQ(mimeTypeFromContentType(empty), QStringLiteral("application/octet-stream"));

    EXPECT_EQ(refinedMimeType(QStringLiteral("relatorio.pdf"), QStringLiteral("application/octet-stream")),
              QStringLiteral("application/pdf"));
    // A specific type from the server stands even when the extension disagrees; only octet-stream
    // is open to refinement.
    EXPECT_EQ(refinedMimeType(QStringLiteral("relatorio.pdf"), QStringLiteral("text/plain")), QStringLiteral("text/plain"));
    // With no extension, or one that maps to no known type, octet-stream is kept.
    EXPECT_EQ(refinedMimeType(QStringLiteral("Makefile"), QStringLiteral("application/octet-stream")),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(refinedMimeType(QStringLiteral("x.semtipoconhecido"), QStringLiteral("application/octet-stream")),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(preferredExtension(QStringLiteral("application/pdf")), QStringLiteral("pdf"));
    EXPECT_TRUE(preferredExtension(QStringLiteral("application/x-nada-conhecido")).isEmpty());
}
