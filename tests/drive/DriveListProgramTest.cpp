// drive_list, the command-line Drive listing, as a real child process against the
// loopback Drive: whatever the server wrote (names, error messages, error pages)
// reaches the terminal escaped, so it can neither break the columns nor drive the
// terminal (a title, the clipboard, a cleared screen).
#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"
#include "support/BuiltPrograms.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace drivelistprogram {

struct Output {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Output runDriveList(const fakes::FakeHttpServer &server, const QString &place)
{
    QProcess process;
    process.start(QString::fromStdString(kovi::test::builtProgram("bench/drive_list")),
                  {QStringLiteral("--endpoint-base"), QString::fromStdString(server.baseUrl()),
                   QStringLiteral("--token"), QStringLiteral("token-de-teste"), place});
    Output output;
    if (!process.waitForFinished(60000))
        return output;
    output.exitCode = process.exitCode();
    output.out = process.readAllStandardOutput();
    output.err = process.readAllStandardError();
    return output;
}

// The raw bytes that drive a terminal or reorder what it shows: C0 controls but
// tab and line break, DEL, C1 controls, and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), all in UTF-8.
bool drivesTheTerminal(const QByteArray &bytes)
{
    for (const QChar c : QString::fromUtf8(bytes)) {
        const char16_t unit = c.unicode();
        if ((unit < 0x20 && unit != '\t' && unit != '\n') || (unit >= 0x7f && unit <= 0x9f) || unit == 0x061c
            || unit == 0x200e || unit == 0x200f || (unit >= 0x202a && unit <= 0x202e) || (unit >= 0x2066 && unit <= 0x2069))
            return true;
    }
    return false;
}

} // namespace drivelistprogram

using drivelistprogram::drivesTheTerminal;
using drivelistprogram::runDriveList;

// A refusal whose message carries terminal commands, and an error page, end in
// an error line where each command is written out, never sent.
TEST(DriveListProgramTest, ServerTextInTheErrorLineIsEscaped)
{
    struct Case {
        const char *name;
        int status;
        std::string body;
        QByteArray escaped; // what the line shows of the server's commands
    };
    const Case cases[] = {
        {"a refusal's message", 403,
         R"({"error":{"code":403,"message":"Proibido \u001b]52;c;ZWNobyBvaQ==\u0007\u001b[2J agora"}})",
         "\\x1b]52;c;ZWNobyBvaQ==\\x07\\x1b[2J"},
        {"a message with C1 controls", 403, R"({"error":{"code":403,"message":"Proibido \u009b2J\u009d0;t\u009c"}})",
         "\\u009b2J\\u009d0;t\\u009c"},
        {"a message with bidirectional controls", 403,
         R"({"error":{"code":403,"message":"Proibido rtl\u202egpj.exe \u2066x\u2069 \u200f\u061c"}})",
         "rtl\\u202egpj.exe \\u2066x\\u2069 \\u200f\\u061c"},
        {"an error page", 502, "Bad gateway \x1b]0;titulo\x07 depois", "\\x1b]0;titulo\\x07"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHttpServer server;
        ASSERT_TRUE(server.start());
        fakes::FakeDrive drive(server);
        drive.addFolder("pasta-1", "Pasta", "root");
        fakes::FaultRule refusal;
        refusal.match.pathPrefix = "/drive/v3/files";
        refusal.times = -1;
        refusal.action.status = c.status;
        refusal.action.body = c.body;
        server.addFault(refusal);

        const auto output = runDriveList(server, QStringLiteral("pasta-1"));
        EXPECT_EQ(output.exitCode, 1) << output.err.toStdString();
        EXPECT_FALSE(drivesTheTerminal(output.err)) << output.err.toStdString();
        EXPECT_FALSE(drivesTheTerminal(output.out)) << output.out.toStdString();
        if (c.status == 403) {
            // The message is shown, commands written out.
            EXPECT_TRUE(output.err.contains(c.escaped)) << output.err.toStdString();
        }
        server.stop();
    }
}

// Names with C0, DEL, C1 and bidirectional controls are listed escaped, each item
// on its own line: "rtl<U+202E>gpj.exe" must not read "rtlexe.jpg".
TEST(DriveListProgramTest, ControlsInNamesAreEscapedInTheListing)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    fakes::FakeDrive drive(server);
    drive.addFolder("pasta-1", "Pasta", "root");
    drive.addFolder("a", "Relatório \x1b[31mvermelho", "pasta-1");
    drive.addFolder("b", "C1 \xc2\x9b" "2J e \xc2\x85linha", "pasta-1");
    drive.addFolder("c", "tab\taqui e DEL\x7f", "pasta-1");
    drive.addFolder("d", "rtl\u202e" "gpj.exe", "pasta-1");
    drive.addFolder("e", "\u202a\u202b\u202c\u202d \u2066\u2067\u2068\u2069 \u200e\u200f \u061c fim", "pasta-1");

    const auto output = runDriveList(server, QStringLiteral("pasta-1"));
    ASSERT_EQ(output.exitCode, 0) << output.err.toStdString();
    EXPECT_FALSE(drivesTheTerminal(output.out)) << output.out.toStdString();
    EXPECT_EQ(output.out.count('\n'), 5);
    EXPECT_TRUE(output.out.contains("Relatório \\x1b[31mvermelho")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("C1 \\u009b2J e \\u0085linha")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("tab\\taqui e DEL\\x7f")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("rtl\\u202egpj.exe")) << output.out.toStdString();
    EXPECT_TRUE(output.out.contains("\\u202a\\u202b\\u202c\\u202d \\u2066\\u2067\\u2068\\u2069 \\u200e\\u200f \\u061c fim"))
        << output.out.toStdString();
    server.stop();
}

// A server whose listing never ends (every page, empty here, names a new one): the
// tool stops by itself at the paging limits in force and exits with the message.
TEST(DriveListProgramTest, AListingThatNeverEndsEndsTheToolWithTheMessage)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    fakes::FakeDrive drive(server);
    drive.addFolder("vazia", "Vazia", "root");
    drive.setEndlessListing(true);
    const drivelistprogram::Output output = runDriveList(server, QStringLiteral("vazia"));
    EXPECT_EQ(output.exitCode, 1);
    EXPECT_TRUE(output.out.isEmpty());
    EXPECT_TRUE(output.err.contains(QStringLiteral("O Drive continuou enviando páginas sem terminar a lista").toUtf8()))
        << output.err.toStdString();
    EXPECT_LE(server.requestCount(), 102) << "a hundred empty pages, and one asked ahead";
}
