// Which service a pasted text belongs to, and the form each recogniser rewrites
// it into, over the shapes of links people actually paste.
#include "links/DriveLink.h"
#include "links/DropboxLink.h"
#include "links/ExternalLinkRequests.h"
#include "links/OneDriveLink.h"

#include <gtest/gtest.h>


namespace {

// Lets a refusal and a URL be compared in one EXPECT_EQ, as nullopt against text. FullyEncoded
// keeps the escapes visible, so a blank and %20 cannot pass for each other unnoticed.
std::optional<QString> urlText(const std::optional<QUrl> &url)
{
    return url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt;
}

// One link with the three values it must parse to; an empty resourceKey means that the link must
// yield none, not that it goes unchecked.
struct DriveCase {
    const char *link;
    DriveLink::Kind kind;
    const char *id;
    std::optional<const char *> resourceKey;
};

}

TEST(DriveLinkParse, RealShapesGiveTheirKindIdAndResourceKey)
{
    using Kind = DriveLink::Kind;
    // The kind follows from the path: "/folders/" gives a folder, also behind an account part such
    // as "/u/1/", and "/d/" gives a file, while "open" and "uc" take their id from the query and
    // count as files. Blanks around the link are dropped and the host's case is ignored. The name
    // of the resource key is matched exactly, so "ResourceKey=0-Caps" gives no key though the link
    // itself is still read.
    const DriveCase cases[] = {
        {"https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view?usp=sharing", Kind::file, "1AbCdEfGhIjKlMnOpQ", {}},
        {"https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view?usp=drive_link&resourcekey=0-XyZ", Kind::file,
         "1AbCdEfGhIjKlMnOpQ", "0-XyZ"},
        {"  https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view\n", Kind::file, "1AbCdEfGhIjKlMnOpQ", {}},
        {"https://docs.google.com/document/d/1DocDocDocDocDoc_x/edit?usp=sharing", Kind::file, "1DocDocDocDocDoc_x", {}},
        {"https://drive.google.com/drive/folders/1FolderFolderAbc?usp=sharing", Kind::folder, "1FolderFolderAbc", {}},
        {"https://drive.google.com/drive/u/1/folders/1FolderFolderAbc?resourcekey=0-Key", Kind::folder,
         "1FolderFolderAbc", "0-Key"},
        {"https://drive.google.com/drive/folders/1FolderFolderAbc?ResourceKey=0-Caps", Kind::folder,
         "1FolderFolderAbc", {}},
        {"https://drive.google.com/open?id=1OpenOpenOpen", Kind::file, "1OpenOpenOpen", {}},
        {"http://drive.google.com/uc?id=1UcUcUcUcUc&export=download", Kind::file, "1UcUcUcUcUc", {}},
        {"HTTPS://DRIVE.GOOGLE.COM/file/d/1AbCdEfGhIjKlMnOpQ/view", Kind::file, "1AbCdEfGhIjKlMnOpQ", {}},
        // A query after the id is never part of it; only the path is searched.
        {"https://drive.google.com/file/d/1AbCdEfGhIj?x=/d/2ZZZZZZZZZZZZ", Kind::file, "1AbCdEfGhIj", {}},
    };
    for (const DriveCase &c : cases) {
        // Puts the link into the message of a failure below, since the rows share the same EXPECT
        // lines.
        SCOPED_TRACE(c.link);
        const DriveLink link = DriveLink::parse(QString::fromUtf8(c.link));
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.id, QString::fromUtf8(c.id));
        EXPECT_EQ(link.resourceKey, c.resourceKey ? std::optional<QString>(QString::fromUtf8(*c.resourceKey)) : std::nullopt);
    }
}

TEST(DriveLinkParse, OtherHostsSchemesAndShortIdsAreNoDriveLink)
{
    // The host must match as a whole, so neither a longer name in front nor a domain behind it
    // passes. An id of nine characters is too short, in the path as in the query, while the eleven
    // of "1AbCdEfGhIj" are accepted above. An empty text gives unknown as well.
    for (const char *link : {
             "drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view",        // no scheme
             "https://evil-drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ", // subdomain
             "https://drive.google.com.evil.example/file/d/1AbCdEfGhIjKlMnOpQ",
             "ftp://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ",
             "https://drive.google.com/file/d/123456789/view", // 9 characters
             "https://drive.google.com/open?id=123456789",
             "https://example.com/file/d/1AbCdEfGhIjKlMnOpQ",
             "",
         }) {
        SCOPED_TRACE(link);
        EXPECT_EQ(DriveLink::parse(QString::fromUtf8(link)).kind, DriveLink::Kind::unknown);
    }
}

TEST(DropboxLinkNormalize, ShareLinksBecomeDirectDownloadsKeepingTheirOtherItems)
{
    // Items named dl or raw are removed, whatever their case, and dl=1 goes to the end:
    // "?DL=0&raw=1&e=2" becomes "?e=2&dl=1". The other items keep their order, which matters for
    // rlkey and the like. A missing scheme becomes https, as does http; the fragment is dropped,
    // and an explicit port 443 stays in the text.
    const std::pair<const char *, const char *> cases[] = {
        {"https://www.dropbox.com/scl/fi/abc123/relatorio.pdf?rlkey=k9&dl=0",
         "https://www.dropbox.com/scl/fi/abc123/relatorio.pdf?rlkey=k9&dl=1"},
        {"https://www.dropbox.com/s/xyz/foto.jpg?DL=0&raw=1&e=2", "https://www.dropbox.com/s/xyz/foto.jpg?e=2&dl=1"},
        {"www.dropbox.com/s/xyz/foto.jpg", "https://www.dropbox.com/s/xyz/foto.jpg?dl=1"},
        {"http://dropbox.com/scl/fo/f0ld3r/Pasta?rlkey=z#frag", "https://dropbox.com/scl/fo/f0ld3r/Pasta?rlkey=z&dl=1"},
        {"https://www.dropbox.com:443/s/xyz/a.txt", "https://www.dropbox.com:443/s/xyz/a.txt?dl=1"},
        // The user-content host is the file itself: its query stays exactly.
        {"https://uc123.dl.dropboxusercontent.com/cd/0/get/T0K/file?dl=1&x=%2F",
         "https://uc123.dl.dropboxusercontent.com/cd/0/get/T0K/file?dl=1&x=%2F"},
    };
    for (const auto &[link, direct] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(urlText(DropboxLink::normalizeDropboxURL(QString::fromUtf8(link))), QString::fromUtf8(direct));
    }
    // Refused are a user name with or without a password, a port such as 8443, hosts that merely
    // contain the Dropbox name, a scheme other than http or https, and an empty text. The bare
    // "dropbox.com" of the table above is accepted, so "notdropbox.com" shows that the match has
    // to begin at a label of the host.
    for (const char *refused : {"https://user@www.dropbox.com/s/x/a", "https://u:p@www.dropbox.com/s/x/a",
                                "https://www.dropbox.com:8443/s/x/a", "https://notdropbox.com/s/x/a",
                                "https://dropbox.com.evil.example/s/x/a", "ftp://www.dropbox.com/s/x/a", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(DropboxLink::normalizeDropboxURL(QString::fromUtf8(refused)));
    }
}

TEST(OneDriveLinkNormalize, ShortConsumerAndSharePointLinksGetTheirDirectForm)
{
    // Old download and web items go, in whatever case, and download=1 is appended. On
    // onedrive.live.com an item id also moves the path to "/download" and is carried as resid:
    // "/redir?id=C1D%21106" yields "resid=C1D%21106". Where resid is already there it stays in
    // place and id is dropped. The embed link names no item in its query, so its path is kept.
    const std::pair<const char *, const char *> cases[] = {
        {"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab", "https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab&download=1"},
        {"1drv.ms/b/s!AkQ1Z9sPp2aBgQ", "https://1drv.ms/b/s!AkQ1Z9sPp2aBgQ?download=1"},
        {" https://1drv.ms/u/s!AkQ?Download=0&web=1 \n", "https://1drv.ms/u/s!AkQ?download=1"},
        {"https://onedrive.live.com/?cid=C1D&resid=C1D%21105&authkey=%21AbC&id=C1D%21105",
         "https://onedrive.live.com/download?cid=C1D&resid=C1D%21105&authkey=%21AbC&download=1"},
        {"https://onedrive.live.com/redir?id=C1D%21106&authkey=%21Zz",
         "https://onedrive.live.com/download?authkey=%21Zz&resid=C1D%21106&download=1"},
        {"https://onedrive.live.com/embed?cid=C1D&authkey=x", "https://onedrive.live.com/embed?cid=C1D&authkey=x&download=1"},
        {"https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4h&web=1",
         "https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4h&download=1"},
        {"https://contoso-my.sharepoint.com:443/:x:/p/ana/EQ?download=0",
         "https://contoso-my.sharepoint.com:443/:x:/p/ana/EQ?download=1"},
    };
    for (const auto &[link, direct] : cases) {
        SCOPED_TRACE(link);
        const std::optional<QUrl> normalized = normalizeOneDriveURL(QString::fromUtf8(link));
        EXPECT_EQ(urlText(normalized), QString::fromUtf8(direct));
        // A normalised link normalises to itself.
        if (normalized) {
            // Holds because an existing download item is removed before the new one is appended;
            // otherwise a second pass would leave two. The guard around it keeps a refused link,
            // already reported above, from being dereferenced.
            EXPECT_EQ(urlText(normalizeOneDriveURL(normalized->toString(QUrl::FullyEncoded))), QString::fromUtf8(direct));
        }
    }
    // A bare "sharepoint.com" lacks the tenant's label in front, and the roots of 1drv.ms and
    // onedrive.live.com without a query point to no item. The rest fall to the same rules on user
    // names, ports, schemes and lookalike hosts as for Dropbox.
    for (const char *refused : {"https://sharepoint.com/:b:/g/x", "https://1drv.ms/", "https://onedrive.live.com",
                                "https://a:b@1drv.ms/u/s!x", "https://1drv.ms:8443/u/s!x", "ftp://1drv.ms/u/s!x",
                                "https://evil1drv.ms/u/s!x", "https://www.dropbox.com/s/x/a"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(normalizeOneDriveURL(QString::fromUtf8(refused)));
    }
    // An empty path is enough with any query item.
    EXPECT_TRUE(normalizeOneDriveURL(QStringLiteral("https://onedrive.live.com/?cid=1")));
}

TEST(OneDriveLinkResolve, ConsumerLinksLoseOnlyTheirDownloadItemsSharePointHasNoLookup)
{
    // The counterpart of normalizeOneDriveURL: it takes the download item away and puts none back,
    // giving the share link itself for a lookup.
    EXPECT_EQ(urlText(resolveOneDriveLink(QStringLiteral("https://1drv.ms/u/s!AkQ?download=1"))),
              QStringLiteral("https://1drv.ms/u/s!AkQ"));
    // The scheme is added, WEB is matched in spite of its case, the fragment goes and e stays.
    EXPECT_EQ(urlText(resolveOneDriveLink(QStringLiteral("1drv.ms/u/s!AkQ?e=Xy&WEB=1#top"))),
              QStringLiteral("https://1drv.ms/u/s!AkQ?e=Xy"));
    // Unlike the direct form, the path remains "/redir" and id is kept beside resid.
    EXPECT_EQ(urlText(resolveOneDriveLink(QStringLiteral("https://onedrive.live.com/redir?resid=A%21B&id=A%21B&download=1"))),
              QStringLiteral("https://onedrive.live.com/redir?resid=A%21B&id=A%21B"));
    // The same kind of SharePoint link is accepted by normalizeOneDriveURL, so the empty result
    // here means no lookup, not an unreadable link.
    EXPECT_FALSE(resolveOneDriveLink(QStringLiteral("https://contoso.sharepoint.com/:b:/g/x/EaB?download=1")));
    EXPECT_FALSE(resolveOneDriveLink(QStringLiteral("https://www.dropbox.com/s/x/a")));
}

// Links pasted from chats and documents keep blanks and letters outside ASCII that
// a browser encodes by itself; every reader reads them as the browser does, and
// leaves escapes that are already there as they are.
TEST(PastedLinks, BlanksAndLettersOutsideAsciiAreReadAsABrowserReadsThem)
{
    // Tells the switch below which function reads the row, so one table can hold the three
    // services to the same treatment of blanks and accents.
    enum class Reader { dropbox, oneDrive, drive };
    struct Case {
        Reader reader;
        const char *pasted;
        const char *read; // the direct form, or the Drive id; none when refused
    };
    // A valid escape such as %C3%B3 is left alone, while the lone percent sign in "100% pronto"
    // becomes %25; escaping both alike would turn %20 into %2520. Letters are encoded by their
    // UTF-8 bytes, so the emoji takes four escapes. The fragment is cut at the first "#", even
    // with a second one in it. A blank inside or after the host makes the link unreadable, since a
    // host cannot carry it encoded.
    const Case cases[] = {
        {Reader::dropbox, "https://www.dropbox.com/s/ok/Relatório final 2026.pdf?dl=0",
         "https://www.dropbox.com/s/ok/Relat%C3%B3rio%20final%202026.pdf?dl=1"},
        {Reader::dropbox, " www.dropbox.com/scl/fi/a1/Ata de reunião.docx?rlkey=k 9&dl=0\n",
         "https://www.dropbox.com/scl/fi/a1/Ata%20de%20reuni%C3%A3o.docx?rlkey=k%209&dl=1"},
        {Reader::dropbox, "https://www.dropbox.com/s/ok/Relat%C3%B3rio%20final.pdf",
         "https://www.dropbox.com/s/ok/Relat%C3%B3rio%20final.pdf?dl=1"},
        {Reader::dropbox, "https://www.dropbox.com/s/ok/100% pronto {v2}.pdf",
         "https://www.dropbox.com/s/ok/100%25%20pronto%20%7Bv2%7D.pdf?dl=1"},
        {Reader::dropbox, "https://www.dropbox.com/s/ok/foto 😀.jpg#vista #2",
         "https://www.dropbox.com/s/ok/foto%20%F0%9F%98%80.jpg?dl=1"},
        {Reader::dropbox, "https://www.drop box.com/s/ok/a.pdf", nullptr},
        {Reader::dropbox, "https://www.dropbox.com /s/ok/a.pdf", nullptr},
        {Reader::oneDrive, "https://contoso.sharepoint.com/:b:/g/personal/ana/EaB?e=4h&nome=Contrato final",
         "https://contoso.sharepoint.com/:b:/g/personal/ana/EaB?e=4h&nome=Contrato%20final&download=1"},
        {Reader::oneDrive, "1drv.ms/u/s!AkQ?título=ação", "https://1drv.ms/u/s!AkQ?t%C3%ADtulo=a%C3%A7%C3%A3o&download=1"},
        {Reader::drive, "https://drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view?usp=sharing&título=Relatório anual",
         "1AbCdEfGhIjKlMnOpQ"},
        {Reader::drive, "drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ/view?x=a b", nullptr}, // still no scheme
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pasted);
        const QString pasted = QString::fromUtf8(c.pasted);
        // A null pointer becomes nullopt, the form in which all three readers' refusals are
        // compared below.
        const std::optional<QString> read = c.read ? std::optional<QString>(QString::fromUtf8(c.read)) : std::nullopt;
        switch (c.reader) {
        case Reader::dropbox:
            EXPECT_EQ(urlText(DropboxLink::normalizeDropboxURL(pasted)), read);
            break;
        case Reader::oneDrive:
            EXPECT_EQ(urlText(normalizeOneDriveURL(pasted)), read);
            break;
        case Reader::drive: {
            const DriveLink link = DriveLink::parse(pasted);
            // The parser reports a refusal by its kind, not by an empty optional, so unknown is
            // mapped to nullopt to fit the table.
            EXPECT_EQ(link.kind == DriveLink::Kind::unknown ? std::nullopt : std::optional<QString>(link.id), read);
            break;
        }
        }
        // What the sheet and the links from outside accept is what the readers read.
        EXPECT_EQ(isSupportedCloudLink(pasted), read.has_value());
    }
}

TEST(SupportedCloudLink, AcceptsWhatTheSheetCanReadAndNothingElse)
{
    // Dropbox and 1drv.ms links pass without a scheme, as their readers add https.
    for (const char *link : {"https://drive.google.com/drive/folders/1FolderFolderAbc",
                             "www.dropbox.com/s/xyz/foto.jpg", "1drv.ms/u/s!AkQ",
                             "https://contoso.sharepoint.com/:b:/g/x/EaB"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(isSupportedCloudLink(QString::fromUtf8(link)));
    }
    // The Drive link is refused for its missing scheme alone, in line with DriveLink::parse; the
    // last two are well-formed but belong to no service that is read.
    for (const char *link : {"", "drive.google.com/file/d/1AbCdEfGhIjKlMnOpQ", "https://youtube.com/watch?v=x",
                             "https://example.org/file.zip"}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(isSupportedCloudLink(QString::fromUtf8(link)));
    }
}

TEST(ExternalLinkRequests, LinkRequestsOfTheSchemeFillTheInboxOthersAreRefused)
{
    ExternalLinkRequests inbox;
    int arrivals = 0;
    // Counts the signals and not the changes of value, which is what lets a repeated link be told
    // from one that was ignored.
    QObject::connect(&inbox, &ExternalLinkRequests::pendingLinkChanged, [&arrivals] { ++arrivals; });
    const QString drive = QStringLiteral("https://drive.google.com/drive/folders/1FolderFolderAbc?usp=sharing");
    QUrl request(QStringLiteral("kovidownloader://link"));
    // The link is encoded whole before it goes into the query; its own "?", "=" or "&" could
    // otherwise be read as parts of the outer request. The encoded bytes are plain ASCII, so
    // Latin-1 loses nothing.
    request.setQuery(QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(drive)));
    EXPECT_TRUE(inbox.receive(request));
    EXPECT_EQ(inbox.pendingLink(), drive);

    // The same link again is a second arrival (the sheet opens twice).
    EXPECT_TRUE(inbox.receive(request));
    // The pending link did not change the second time, so a signal sent on changes alone would
    // leave this at 1.
    EXPECT_EQ(arrivals, 2);

    // One request for each reason: a link of no supported service, a host other than "link"
    // although its Dropbox link is readable, no url item, and a scheme that is not the
    // application's.
    for (const char *refused : {"kovidownloader://link?url=https%3A%2F%2Fexample.org%2Fa.zip",
                                "kovidownloader://download?url=https%3A%2F%2Fwww.dropbox.com%2Fs%2Fx%2Fa",
                                "kovidownloader://link", "https://link?url=x"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(inbox.receive(QUrl(QString::fromUtf8(refused))));
    }
    // A refused request neither signals nor clears the inbox: the link that arrived before it is
    // still pending.
    EXPECT_EQ(arrivals, 2);
    EXPECT_EQ(inbox.pendingLink(), drive);
}
