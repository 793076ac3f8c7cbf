// How a share link's answer is told from a web page when its head names no type:
// by the first bytes of its body. Files that merely begin with markup (a
// Markdown note with a comment, an SVG, an XML file, a text that opens with a
// tag) stay files; a page stays a page however it begins.
#include "links/SharedLinkPage.h"

#include <gtest/gtest.h>

TEST(SharedLinkPage, ABodyIsAPageOnlyWhenItBeginsAsAnHtmlDocument)
{
    const std::pair<const char *, bool> cases[] = {
        {"<!DOCTYPE html><html><body>Entrar</body></html>", true},
        {"<!doctype HTML>\n<title>x</title>", true},
        {"\xEF\xBB\xBF\r\n  \t<html lang=\"pt-BR\">", true},
        {"<HTML>", true},
        {"<head><meta charset=\"utf-8\">", true},
        {"<body/>", true},
        {"<!-- gerado --> <!-- de novo -->\n<!DOCTYPE html>", true},
        {"%PDF-1.7\n<html>", false},
        {"<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>", false},
        {"<svg width=\"10\"></svg>", false},
        {"<!-- nota -->\n# Título\n<html> no meio do texto", false},
        {"<!-- comentário sem fim", false},
        {"<htmlx>", false},
        {"<html", false},
        {"<p>um parágrafo</p>", false},
        {"   texto <html>", false},
        {"", false},
    };
    for (const auto &[body, page] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(SharedLinkPage::startsAsHtmlDocument(QByteArrayView(body)), page);
    }
}

TEST(SharedLinkPage, OnlyAnUntypedStartOfAFileNotNamedAsAPageIsLeftToItsBody)
{
    const QUrl link(QStringLiteral("https://www.dropbox.com/scl/fi/a1/relatorio.pdf?dl=1"));
    const QUrl htmlLink(QStringLiteral("https://www.dropbox.com/scl/fi/a1/pagina.HTML?dl=1"));
    struct Case {
        const char *situation;
        QUrl requested;
        int status;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        bool judged;
    };
    const Case cases[] = {
        {"no type", link, 200, {{"Content-Disposition", "attachment; filename=\"relatorio.pdf\""}}, true},
        {"a blank type", link, 200, {{"Content-Type", " "}}, true},
        {"a type", link, 200, {{"Content-Type", "application/pdf"}}, false},
        {"a page's name in the answer", link, 200, {{"Content-Disposition", "attachment; filename=\"a.htm\""}}, false},
        {"a page's name in the link", htmlLink, 200, {}, false},
        {"the file's name in the answer beats the link's", htmlLink, 200,
         {{"Content-Disposition", "attachment; filename*=UTF-8''relat%C3%B3rio.pdf"}}, true},
        {"the first range", link, 206, {{"Content-Range", "bytes 0-99/1000"}}, true},
        {"a later range", link, 206, {{"Content-Range", "bytes 100-199/1000"}}, false},
        {"an error", link, 404, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.situation);
        SharedLinkHead head{c.status, c.requested, {}};
        for (const auto &[name, value] : c.headers)
            head.headers.add(name, value);
        EXPECT_EQ(SharedLinkPage::needsBodyStart(c.requested, head), c.judged);
    }
}
