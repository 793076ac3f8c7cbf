#include "LocalPaths.h"
#include "MCPToolError.h"
#include "MediaLink.h"
#include "ToolArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// kovi-mcp reads Unicode and links with GLib rather than QtCore: these tables pin
// the text rules its tools depend on, whatever library carries them.

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string refusal(const std::string &link)
{
    try {
        MediaLink::validateLink(link);
    } catch (const MCPToolError &failure) {
        return failure.message();
    }
    return "";
}

} // namespace

TEST(TextRules, TrimmingTellsBlanksFromLineBreaks)
{
    const Pairs blanks{
        {"  abc\t", "abc"},
        {"\u00A0\u2003abc\u3000", "abc"},      // no-break, em and ideographic spaces
        {"\nabc\n", "\nabc\n"},                 // line breaks are not blanks
        {" a b ", "a b"},
        {"\t \u00A0", ""},
        {"", ""},
    };
    for (const auto &[text, expected] : blanks)
        EXPECT_EQ(ToolArguments::trimBlanks(text), expected) << text;

    const Pairs whiteSpace{
        {" \n\t\v\f\rabc\r\n", "abc"},
        {"\u0085\u2028abc\u2029\u00A0", "abc"},
        {"ação ", "ação"},
        {"\u200Babc", "\u200Babc"},             // a zero-width space is a format character
    };
    for (const auto &[text, expected] : whiteSpace)
        EXPECT_EQ(ToolArguments::trimWhitespace(text), expected) << text;
}

TEST(TextRules, CaseAndCompositionFoldForSearch)
{
    const Pairs lower{
        {"MP3", "mp3"},
        {"AÇÃO É ÓTIMA", "ação é ótima"},
        {"ΣΟΦΙΑ", "σοφια"},
        {"İ", "i\u0307"},                       // full mapping, not the one-to-one one
    };
    for (const auto &[text, expected] : lower)
        EXPECT_EQ(ToolArguments::lowerCased(text), expected) << text;

    // A decomposed name (as some file systems store it) finds the composed query.
    EXPECT_EQ(ToolArguments::foldedForSearch("Cafe\u0301 VIDEO"), "café video");
    EXPECT_EQ(ToolArguments::foldedForSearch("CAFÉ"), ToolArguments::foldedForSearch("cafe\u0301"));
    // Broken bytes never throw or vanish silently: each becomes U+FFFD.
    EXPECT_EQ(ToolArguments::lowerCased(std::string("A\xFF" "B")), "a\uFFFDb");
}

TEST(TextRules, OnlyWellFormedUtf8IsValid)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"plain", true},
        {"ação/日本/😀", true},
        {std::string("a\0b", 3), true},
        {"\xC0\xAF", false},                    // overlong "/"
        {"\xE0\x80\xAF", false},                // overlong, three bytes
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // past U+10FFFF
        {"\xE2\x82", false},                    // cut off
        {"\x80", false},                        // a lone continuation byte
        {"\xEF\xBF\xBF", true},                 // a noncharacter is still a character
    };
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(LocalPaths::isValidUtf8(text), valid) << testing::PrintToString(text);
}

TEST(TextRules, LinksNeedAWellFormedHost)
{
    const std::string invalid = "Link inválido. Confira se copiou o endereço inteiro.";
    const Pairs cases{
        {"https://youtube.com/watch?v=1#t=3", ""},
        {"https://m.youtube.com/a%20b?x=%C3", ""},
        {"https://user@x.com:8080/a", ""},
        {"https://exa_mple.com/", ""},
        {"https://[::1]/x", ""},
        {"https://www.tiktok.com/@alguem/video/1", ""},
        {"https://x.com./", ""},
        {"https://a..b/x", invalid},
        {"https://-x.com/", invalid},
        {"https://x-.com/", invalid},
        {"https://ex%41mple.com/", invalid},
        {"https://a@b@x.com/", invalid},
        {"https://x.com/a b", invalid},
        {"https://x.com/a|b", invalid},
        {"https://x.com/%zz", invalid},
        {"http://x.com:99999/", invalid},
        {"https://x;y.com/", invalid},
        {"https:///x", "Link não suportado (sem site): use um endereço http ou https."},
        {"ftp://Files.Example.org/a", "Link não suportado (files.example.org): use um endereço http ou https."},
    };
    for (const auto &[link, message] : cases)
        EXPECT_EQ(refusal(link), message) << link;
    EXPECT_EQ(MediaLink::hostOf("https://WWW.YouTube.COM/watch?v=1"), "www.youtube.com");
}
