#include "foundation/ExternalLinks.h"

#include <gtest/gtest.h>

TEST(ExternalLinks, StorePageNeedsThirtyTwoLettersFromAToP)
{
    const QString valid = QStringLiteral("abcdefghijklmnopabcdefghijklmnop");
    const std::optional<QUrl> page = ExternalLinks::chromeWebStoreURL(valid);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->toString(), QLatin1String(ExternalLinks::chromeWebStoreItemBase) + valid);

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
    EXPECT_EQ(ExternalLinks::supportMailURL().scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(ExternalLinks::supportMailURL().path(), QLatin1String(ExternalLinks::supportAddress));
    EXPECT_EQ(&ExternalLinks::supportURL(), &ExternalLinks::supportMailURL());
}
