/*
 * Checks how outgoing links are put together: a store page from an extension identifier, site
 * pages from one base, and a mail link from an environment variable. Input that does not fit gives
 * an empty optional instead of a partly built link.
 */
#include "foundation/ExternalLinks.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

TEST(ExternalLinks, StorePageNeedsThirtyTwoLettersFromAToP)
{
    const QString valid = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");
    const std::optional<QUrl> page = ExternalLinks::chromeWebStoreURL(valid);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->toString(), QLatin1String(ExternalLinks::chromeWebStoreItemBase) + valid);

    // One reason to refuse per entry: 31 letters, 33 letters, a capital, q as the first letter
    // past p, a slash that would alter the path, and nothing at all. The library's own
    // chromeExtensionID constant must give no page either.
    const QString invalid[] = {
        valid.left(31),
        valid + QStringLiteral("a"),
        QStringLiteral("Abcdefghijklmnopabcdefghijklmnop"),
        QStringLiteral("qbcdefghijklmnopabcdefghijklmnop"),
        QStringLiteral("abcdefghijklmnopabcdefghijklmno/"),
        QString(),
        QLatin1String(ExternalLinks::chromeExtensionID),
    };
    for (const QString &identifier : invalid) {
        SCOPED_TRACE(identifier.toStdString());
        EXPECT_FALSE(ExternalLinks::chromeWebStoreURL(identifier));
    }
}

TEST(ExternalLinks, PagesShareOneSiteAndSupportIsAMailLink)
{
    const QUrl site(QLatin1String(ExternalLinks::websiteBase));
    // Taking addresses works only because these functions return references to lasting objects;
    // returning by value would not compile here.
    const std::pair<const QUrl *, const char *> pages[] = {
        {&ExternalLinks::googleCredentialsHelpURL(), "/credenciais-google"},
        {&ExternalLinks::termsURL(), "/terms"},
        {&ExternalLinks::privacyURL(), "/privacy"},
    };
    for (const auto &[url, path] : pages) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(url->isValid());
        EXPECT_EQ(url->scheme(), QStringLiteral("https"));
        EXPECT_EQ(url->host(), site.host());
        EXPECT_EQ(url->path(), QLatin1String(path));
    }
}

// Support is an address of the configuration, none by default: no placeholder
// that reaches nobody, and nothing that is not an address.
TEST(ExternalLinks, SupportIsTheConfiguredAddressOrNothing)
{
    // Clears the variable even when an assertion leaves early, so later tests in this process do
    // not inherit an address.
    const auto unset = qScopeGuard([] { qunsetenv("KOVI_SUPPORT_ADDRESS"); });
    qunsetenv("KOVI_SUPPORT_ADDRESS");
    EXPECT_EQ(ExternalLinks::supportAddress(), std::nullopt);
    EXPECT_EQ(ExternalLinks::supportMailURL(), std::nullopt);

    qputenv("KOVI_SUPPORT_ADDRESS", " ajuda@exemplo.com ");
    EXPECT_EQ(ExternalLinks::supportAddress(), QStringLiteral("ajuda@exemplo.com"));
    EXPECT_EQ(ExternalLinks::supportMailURL(), QUrl(QStringLiteral("mailto:ajuda@exemplo.com")));

    // The value with "?cc=" matters because a mail link would read that part as a further
    // recipient.
    for (const char *value : {"ajuda", "@exemplo.com", "ajuda@", "a@b@c.com", "ajuda@exemplo.com?cc=x@y.com",
                              "aju da@exemplo.com"}) {
        qputenv("KOVI_SUPPORT_ADDRESS", value);
        EXPECT_EQ(ExternalLinks::supportMailURL(), std::nullopt) << value;
    }
}
