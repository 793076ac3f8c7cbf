/*
 * Sends JSON requests to the command object in the same process and checks the JSON that comes
 * back, next to what the fakes recorded. The fixture joins fake queues, an upload target and a
 * confirmer around one temporary home folder; run waits for the reply, and resultOf or errorOf
 * then reads it as success or refusal. Upload requests are followed through the first checks, the
 * question to the user, a second look at the account and the queueing. The confirmer's whileAsking
 * hook changes the shared fakes in the middle of the question, so state set there or in one step
 * has to be reset before the next.
 */
#include "control/ClaudeControlCommands.h"
#include "control/ControlFakes.h"
#include "support/AwaitTask.h"
#include "support/UploadPathCases.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;
using Phase = ControlledQueue::Phase;

namespace {

// Googletest builds a new fixture object for each test, so queue entries, the signed-in account
// and the files in the home folder do not carry over from one test to another. Inside a test they
// do, which is why the table loops below reset state by hand.
class ControlCommandsTest : public ::testing::Test {
protected:
    // The command object is given the addresses of the other members and the path of the home
    // folder. Members are constructed in the order they are declared, so commands has to stay
    // last: home.path() is read during its construction.
    ControlCommandsTest()
        : commands({&downloads, &uploads, &social, &target, &confirmer, home.path()})
    {
    }

    // Waits for the reply task before returning. If awaitTask yields no value the reply becomes an
    // empty object, which fails resultOf and gives errorOf an empty string, so a reply that never
    // arrives does not pass for either outcome. A test that inspects the caller afterwards passes
    // its own instead of the default one.
    QJsonObject run(const QJsonObject &request, std::shared_ptr<ControlCaller> caller = std::make_shared<FakeCaller>())
    {
        return awaitTask(commands.reply(request, std::move(caller))).value_or(QJsonObject{});
    }
    // A reply without an error field gives an empty string, so comparing with a message also fails
    // when the command unexpectedly succeeds.
    static QString errorOf(const QJsonObject &reply) { return reply.value(QStringLiteral("error")).toString(); }
    // Uses EXPECT because ASSERT cannot return from a function that has a result. After a failed
    // check the test therefore goes on with whatever result holds, possibly an empty object, and
    // the error text is printed with the first failure.
    static QJsonObject resultOf(const QJsonObject &reply)
    {
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << errorOf(reply).toStdString();
        return reply.value(QStringLiteral("result")).toObject();
    }
    // Creates a one-byte file below the temporary home and returns its absolute path. The parent
    // folders are made first because opening a file for writing does not create them, and the
    // content is flushed when f is destroyed on return.
    QString file(const QString &relative)
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    // Declared ahead of commands, whose construction reads this path. The directory is removed
    // with the fixture, after commands is destroyed, since destruction runs in reverse order.
    QTemporaryDir home;
    FakeQueue downloads{QStringLiteral("download do Drive")};
    FakeQueue uploads{QStringLiteral("envio ao Drive")};
    FakeQueue social{QStringLiteral("rede social"), true};
    FakeUploadTarget target;
    FakeConfirmer confirmer;
    ClaudeControlCommands commands;
};

TEST(ControlProgressText, RoundsHalvesAwayFromZeroAndClampsTheRest)
{
    // 0.125 is exact in binary, so 12.5 is a true half: 13% tells rounding away from zero from
    // rounding to even, which would give 12%. 0.996 already reads 100%, values outside 0 to 1 stop
    // at the ends, and a fraction that is not a number reads 0%.
    const std::pair<double, const char *> cases[] = {
        {0, "0%"}, {0.5, "50%"}, {0.996, "100%"}, {1.7, "100%"}, {-0.2, "0%"},
        {std::nan(""), "0%"}, {0.125, "13%"}, {0.004, "0%"}, {0.005, "1%"}};
    for (const auto &[fraction, text] : cases)
        EXPECT_EQ(ControlledQueueText::progressText(fraction), QString::fromLatin1(text)) << fraction;
}

TEST_F(ControlCommandsTest, UnknownCommandsAndTheEmptyListing)
{
    // A missing command, a number, a wrong capital and an unknown word all get the same answer:
    // names are matched with their case, and a value of another type is not converted.
    for (const QJsonObject &request :
         {QJsonObject{}, QJsonObject{{"command", 5}}, QJsonObject{{"command", "List"}}, QJsonObject{{"command", "delete"}}})
        EXPECT_EQ(errorOf(run(request)), QStringLiteral("Comando desconhecido."));
    const QJsonObject empty = resultOf(run({{"command", "list"}}));
    EXPECT_EQ(empty.value("transferencias").toArray().size(), 0);
    // The default of -1 makes a missing total fail; with the usual default of 0 it would look like
    // an empty list.
    EXPECT_EQ(empty.value("total").toInt(-1), 0);
}

TEST_F(ControlCommandsTest, ListsDownloadsThenUploadsThenSocialAndFindsOneByIdInAnyCase)
{
    // One entry per queue, each in a different phase, so the total of 3 also shows that ended and
    // finishing entries stay in the listing.
    downloads.add(Phase::ended, QStringLiteral("a"));
    const QUuid upload = uploads.add(Phase::running, QStringLiteral("b"));
    social.add(Phase::finishing, QStringLiteral("c"));
    const QJsonObject listing = resultOf(run({{"command", "list"}}));
    EXPECT_EQ(listing.value("total").toInt(), 3);
    QStringList names;
    for (const QJsonValue &item : listing.value("transferencias").toArray())
        names.append(item.toObject().value("nome").toString());
    EXPECT_EQ(names, (QStringList{"a", "b", "c"}));

    const QString lower = upload.toString(QUuid::WithoutBraces).toLower();
    const QJsonObject item = resultOf(run({{"command", "status"}, {"id", lower}}));
    EXPECT_EQ(item.value("nome").toString(), QStringLiteral("b"));
    // The id was sent in lower case and is found anyway, but status answers with the upper-case
    // form.
    EXPECT_EQ(item.value("id").toString(), lower.toUpper());

    // Braces are a usual way to write a UUID, yet they make the id malformed here. A well-formed
    // id that is in no queue gets the other message, so the caller can tell a typing mistake from
    // an entry that is gone.
    EXPECT_EQ(errorOf(run({{"command", "status"}, {"id", "{" + lower + "}"}})),
              QStringLiteral("Id inválido. Use o id devolvido por enviar_ao_drive ou listar_fila."));
    EXPECT_EQ(errorOf(run({{"command", "status"}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}})),
              QStringLiteral("Transferência não encontrada (o app pode ter sido reaberto e limpado a lista)."));
}

TEST_F(ControlCommandsTest, PauseResumeAndCancelFollowEachEntrysState)
{
    const QString cannotPause = QStringLiteral("Esta transferência não pode ser pausada agora (itens já terminados e "
                                               "a conversão final de redes sociais não pausam).");
    const QString notPaused = QStringLiteral("Esta transferência não está pausada.");
    const QString ended = QStringLiteral("Esta transferência já terminou (concluída, ignorada, com erro ou cancelada) "
                                         "e não pode ser cancelada.");
    struct Case {
        const char *name;
        FakeQueue *queue;
        Phase phase;
        const char *command;
        QString error;  // empty: accepted
        const char *pedido;
        Phase after;
        // Whether the result carries the aviso key. It is checked both ways, so a notice that
        // turns up in another row fails too.
        bool aviso;
    };
    // Pausing something already paused is accepted and leaves it paused, while resuming something
    // that is not paused is refused. A resumed entry goes back to waiting, not straight to
    // running. A social item can be paused while running but not once it is finishing.
    const Case cases[] = {
        {"pause a running download", &downloads, Phase::running, "pause", {}, "pausado", Phase::paused, false},
        {"pause a paused upload", &uploads, Phase::paused, "pause", {}, "pausado", Phase::paused, false},
        {"pause a finished download", &downloads, Phase::ended, "pause", cannotPause, "", Phase::ended, false},
        {"pause a converting social item", &social, Phase::finishing, "pause", cannotPause, "", Phase::finishing, false},
        {"pause a downloading social item", &social, Phase::running, "pause", {}, "pausado", Phase::paused, true},
        {"resume a paused social item", &social, Phase::paused, "resume", {}, "retomado", Phase::waiting, false},
        {"resume a waiting upload", &uploads, Phase::waiting, "resume", notPaused, "", Phase::waiting, false},
        {"cancel a running upload", &uploads, Phase::running, "cancel", {}, "cancelado", Phase::ended, false},
        {"cancel a paused social item", &social, Phase::paused, "cancel", {}, "cancelado", Phase::ended, false},
        {"cancel a finished download", &downloads, Phase::ended, "cancel", ended, "", Phase::ended, false},
        {"cancel a finished social item", &social, Phase::ended, "cancel", ended, "", Phase::ended, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Entries of earlier rows stay in the queue, so each row adds its own and looks it up by
        // id.
        const QUuid id = c.queue->add(c.phase);
        // Drops what was recorded before the command, so the check for an untouched entry below
        // concerns this command alone.
        c.queue->calls.clear();
        // These three commands echo the id exactly as it came, unlike status, which answers in
        // upper case. Sending lower case makes the difference visible.
        const QString sent = id.toString(QUuid::WithoutBraces).toLower();
        const QJsonObject reply = run({{"command", c.command}, {"id", sent}});
        if (c.error.isEmpty()) {
            const QJsonObject result = resultOf(reply);
            EXPECT_EQ(result.value("id").toString(), sent) << "the id comes back as it was sent";
            EXPECT_EQ(result.value("pedido").toString(), QString::fromLatin1(c.pedido));
            EXPECT_EQ(result.contains("aviso"), c.aviso);
        } else {
            EXPECT_EQ(errorOf(reply), c.error);
        }
        EXPECT_EQ(c.queue->phase(id), c.after);
        if (c.phase == Phase::ended && QLatin1String(c.command) == QLatin1String("cancel")) {
            EXPECT_TRUE(c.queue->calls.isEmpty()) << "a finished entry is never touched";
        }
    }

    // The same two failures as for status, with shorter messages: for these commands the hint
    // names listar_fila alone.
    for (const char *command : {"pause", "resume", "cancel"}) {
        EXPECT_EQ(errorOf(run({{"command", command}, {"id", "T1"}})), QStringLiteral("Id inválido. Use o id de listar_fila."));
        EXPECT_EQ(errorOf(run({{"command", command}, {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}})),
                  QStringLiteral("Transferência não encontrada."));
    }
}

TEST_F(ControlCommandsTest, AnIdIsTheBareUuidTextWithNothingAroundIt)
{
    // Each form names a listed entry once its extra characters are dropped: a
    // lenient match would find it, so each one shows whether the id is taken whole.
    const QUuid id = downloads.add(Phase::running);
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    // A pattern ending in $ can still match before a final newline, and a parser that trims or
    // takes braces would accept other forms. The NUL is a real character of the QString, so it
    // counts in the length, and left(35) cuts the last digit of the 36-character text.
    const QString forms[] = {text + QLatin1Char('\n'), text + QStringLiteral("\r\n"), QLatin1Char('\n') + text,
                             text + QLatin1Char(' '), QLatin1Char('{') + text + QLatin1Char('}'),
                             text + QChar(u'\0'), text.left(35)};
    for (const QString &form : forms) {
        // Shown as hex because a newline, a space or a NUL would be invisible in the failure
        // message.
        SCOPED_TRACE(form.toUtf8().toHex().toStdString());
        EXPECT_EQ(errorOf(run({{"command", "status"}, {"id", form}})),
                  QStringLiteral("Id inválido. Use o id devolvido por enviar_ao_drive ou listar_fila."));
        for (const char *command : {"pause", "resume", "cancel"})
            EXPECT_EQ(errorOf(run({{"command", command}, {"id", form}})), QStringLiteral("Id inválido. Use o id de listar_fila."))
                << command;
    }
    EXPECT_TRUE(downloads.calls.isEmpty()) << "a refused id changes nothing";
    // The entry is still running after every form was tried with pause, resume and cancel.
    EXPECT_EQ(downloads.phase(id), Phase::running);
}

TEST_F(ControlCommandsTest, UploadChecksRunInOrderAndTheFirstFailureDecides)
{
    const QString present = file(QStringLiteral("Documentos/relatorio.pdf"));
    // Builds an upload request and lays the extra keys over it, so a row states just what differs
    // from a plain request.
    const auto request = [&](QJsonArray paths, QJsonObject extra = {}) {
        QJsonObject r{{"command", "upload"}, {"paths", paths}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r.insert(it.key(), it.value());
        return r;
    };
    // One more than the limit of 200. Every item is the same existing file, so nothing but the
    // count can be refused, and repeated paths count towards it.
    QJsonArray tooMany;
    for (int i = 0; i < 201; ++i)
        tooMany.append(present);

    struct Case {
        const char *name;
        std::function<void()> arrange;
        QJsonObject request;
        QString error;
    };
    // The read-only row also names a path that does not exist, and the permission message wins,
    // which shows that the account is looked at before the paths. The relative path matches a file
    // that does exist below the home, yet it is not resolved against it. The missing path is
    // reported in its cleaned form: x/../falta.txt becomes falta.txt.
    const Case cases[] = {
        {"signed out", [&] { target.accountState.signedIn = false; }, request({present}),
         QStringLiteral("Entre com a conta Google no Kovi Radurevava para enviar ao Drive.")},
        {"read-only before any path", [&] { target.accountState.needsDriveAuthorizationUpgrade = true; },
         request({QStringLiteral("/nao/existe")}),
         QStringLiteral("A conta atual só tem permissão de leitura no Drive. Autorize o envio no app.")},
        {"another account", [] {}, request({present}, {{"account", "bia@example.com"}}),
         QStringLiteral("A conta ativa no app é ana@example.com. Troque a conta no app para enviar com bia@example.com.")},
        {"no paths", [] {}, QJsonObject{{"command", "upload"}}, QStringLiteral("Informe de 1 a 200 arquivos ou pastas.")},
        {"empty paths", [] {}, request({}), QStringLiteral("Informe de 1 a 200 arquivos ou pastas.")},
        {"201 paths", [] {}, request(tooMany), QStringLiteral("Informe de 1 a 200 arquivos ou pastas.")},
        {"a path that is not text", [] {}, request({present, 4}), QStringLiteral("Informe de 1 a 200 arquivos ou pastas.")},
        {"a relative path", [] {}, request({QStringLiteral("Documentos/relatorio.pdf")}),
         QStringLiteral("Use o caminho completo (começando com / ou ~/), não um caminho relativo: Documentos/relatorio.pdf")},
        {"one missing among present ones", [] {}, request({present, home.filePath("x/../falta.txt")}),
         QStringLiteral("Não encontrei: ") + home.filePath("falta.txt")},
        // It would be shown as the destination and go into Drive requests.
        {"a folder id that is no id", [] {}, request({present}, {{"folderId", "../../x?q=1"}}),
         QStringLiteral("Id de pasta do Drive inválido: ../../x?q=1. Use o id que aparece no endereço da pasta no "
                        "Drive (depois de /folders/).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set back before arrange runs; otherwise the signed-out state of the first row would
        // decide all the later ones.
        target.accountState = {true, QStringLiteral("ana@example.com"), false};
        c.arrange();
        EXPECT_EQ(errorOf(run(c.request)), c.error);
        EXPECT_TRUE(target.enqueued.isEmpty());
        EXPECT_TRUE(confirmer.asked.isEmpty()) << "nothing is put before the user after a failed check";
    }
}

TEST_F(ControlCommandsTest, SecretPlacesOfTheHomeAndWholeTreesAreRefusedOutright)
{
    // These files have to exist so that the refusal comes from where they are and not from a path
    // that was not found.
    file(QStringLiteral(".ssh/id_ed25519"));
    file(QStringLiteral(".mozilla/firefox/perfil/cookies.sqlite"));
    const QString linkToKeys = home.filePath(QStringLiteral("chaves"));
    // The link has an ordinary, visible name and leads to the hidden folder, so its own name gives
    // no ground for refusal. ASSERT stops here because without the link the row would test a
    // missing path.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral(".ssh")), linkToKeys));
    // The messages show cleaned paths, so the expected text is built from a cleaned home as well.
    const QString home_ = QDir::cleanPath(home.path());
    // Documentos is not created in this test, so the path through it leads to .ssh only when the
    // two dots are folded as text. For the link, the message names the link first and then where
    // it leads. Dots above the root fold to / and are refused as the root itself.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("~/.ssh/id_ed25519"), QStringLiteral("Não envio ") + home_ + QStringLiteral("/.ssh/id_ed25519")},
        {home.filePath(QStringLiteral(".mozilla")), QStringLiteral("Não envio ") + home_ + QStringLiteral("/.mozilla")},
        {home.filePath(QStringLiteral("Documentos/../.ssh")), QStringLiteral("Não envio ") + home_ + QStringLiteral("/.ssh")},
        {linkToKeys, QStringLiteral("Não envio ") + linkToKeys + QStringLiteral(" (que leva a ")},
        {QStringLiteral("~"), QStringLiteral("Não envio ") + home_ + QStringLiteral(": é a pasta pessoal inteira")},
        {QStringLiteral("/"), QStringLiteral("Não envio /: é a pasta raiz do sistema inteira")},
        {QStringLiteral("/../.."), QStringLiteral("Não envio /: é a pasta raiz do sistema inteira")},
    };
    for (const auto &[path, start] : cases) {
        SCOPED_TRACE(path.toStdString());
        const QString error = errorOf(run({{"command", "upload"}, {"paths", QJsonArray{path}}}));
        // Only the start is compared: it fixes the path that is named, while the wording after it
        // differs from row to row.
        EXPECT_TRUE(error.startsWith(start)) << error.toStdString();
    }
    EXPECT_TRUE(target.enqueued.isEmpty());
    EXPECT_TRUE(confirmer.asked.isEmpty());
}

TEST(ControlUploadPaths, WhatKoviMcpRefusesIsRefusedHereWithoutAskingAndTheHomeIsJudgedByItsRealPlace)
{
    // The table kovi-mcp's tests run too, against a home reached through a link.
    QTemporaryDir root;
    // Root is declared first so that the directory outlives the fixture built inside it.
    const kovi::test::UploadPathFixture paths(root.path().toStdString());
    FakeQueue uploads{QStringLiteral("envio ao Drive")};
    FakeUploadTarget target;
    FakeConfirmer confirmer;
    // Built by hand because the home comes from the path fixture. The download and social queues
    // are null, as this test sends upload requests only.
    ClaudeControlCommands commands({nullptr, &uploads, nullptr, &target, &confirmer, QString::fromStdString(paths.home())});
    for (const kovi::test::UploadPathCase &c : kovi::test::uploadPathCases) {
        const QString path = QString::fromStdString(paths.path(c.path));
        SCOPED_TRACE(path.toStdString());
        confirmer.asked.clear();
        for (auto &upload : target.queued)
            upload.unfinished = false; // each row asks afresh
        const QJsonObject reply =
            awaitTask(commands.reply({{"command", "upload"}, {"paths", QJsonArray{path}}})).value_or(QJsonObject{});
        const QString error = reply.value(QStringLiteral("error")).toString();
        // A row without a reason is one that must be allowed. A refused row has to name the path
        // as it was asked and contain the table's reason.
        if (c.reason) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Não envio ") + path)) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
            EXPECT_TRUE(confirmer.asked.isEmpty()) << "nobody is asked about it";
        } else {
            EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool()) << error.toStdString();
            EXPECT_EQ(confirmer.asked.size(), 1);
        }
    }
    // Counted over the whole table: each allowed row queues once and refused rows add nothing.
    // Another allowed row in the shared table changes this number.
    EXPECT_EQ(target.enqueued.size(), 3);
}

TEST_F(ControlCommandsTest, AnUploadGoesOnlyAfterTheUserAcceptsWhatGoesWhere)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("Fotos/b.jpg"));
    // The folder open in the Drive browser, as id and name. A request without folderId goes there.
    target.folder = {QStringLiteral("F1"), QStringLiteral("Projetos")};

    // One path uses the tilde and the other is absolute; both must come out as absolute paths, in
    // the order given.
    const QJsonObject result = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{"~/a.txt", b}}}));
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked[0].paths, (QStringList{a, b}));
    EXPECT_EQ(confirmer.asked[0].destination, QStringLiteral("Projetos"));
    EXPECT_EQ(confirmer.asked[0].account, QStringLiteral("ana@example.com"));
    // Both files go in a single call to the target, whereas na_fila in the reply counts files and
    // is 2.
    ASSERT_EQ(target.enqueued.size(), 1);
    EXPECT_EQ(target.enqueued[0].paths, (QStringList{a, b}));
    EXPECT_EQ(target.enqueued[0].folderID, QStringLiteral("F1"));
    EXPECT_EQ(target.enqueued[0].folderName, QStringLiteral("Projetos"));
    EXPECT_EQ(result.value("na_fila").toInt(), 2);
    EXPECT_EQ(result.value("ids").toArray().size(), 2);
    EXPECT_EQ(result.value("ids").toArray()[0].toString(), ControlledQueueText::idText(target.queued[0].id));
    EXPECT_EQ(result.value("conta").toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(result.value("pasta").toString(), QStringLiteral("Projetos"));
    EXPECT_EQ(result.value("aviso").toString(),
              QStringLiteral("Use status_envio com cada id para acompanhar e receber o link do Drive."));
    // With nothing queued before, the key is left out rather than sent as an empty list.
    EXPECT_FALSE(result.contains("ja_na_fila"));

    // The same again for the same folder while those wait: reported, not asked, not queued.
    confirmer.asked.clear();
    // Here F1 is named outright, while the first request took it from the open folder. Both count
    // as the same destination, so the two files still unfinished there are recognised.
    const QJsonObject again = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{a, b}}, {"folderId", "F1"}}));
    EXPECT_TRUE(confirmer.asked.isEmpty());
    EXPECT_EQ(target.enqueued.size(), 1);
    EXPECT_EQ(again.value("na_fila").toInt(), 0);
    EXPECT_EQ(again.value("ja_na_fila").toArray().size(), 2);
    EXPECT_EQ(again.value("ja_na_fila").toArray()[0].toObject().value("arquivo").toString(), a);

    // The Drive browser moved to another folder during the question: it goes where the user saw.
    for (auto &upload : target.queued)
        upload.unfinished = false;
    // The hook runs while the question is open. The destination has to be fixed before asking: if
    // it were read again afterwards, the file would go to F9 although the user accepted Projetos.
    confirmer.whileAsking = [&] { target.folder = {QStringLiteral("F9"), QStringLiteral("Outra")}; };
    const QJsonObject moved = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}}));
    // Reset so that the next question does not move the folder again.
    confirmer.whileAsking = [] {};
    EXPECT_EQ(confirmer.asked.last().destination, QStringLiteral("Projetos"));
    EXPECT_EQ(target.enqueued.last().folderID, QStringLiteral("F1"));
    EXPECT_EQ(target.enqueued.last().folderName, QStringLiteral("Projetos"));
    EXPECT_EQ(moved.value("pasta").toString(), QStringLiteral("Projetos"));
    target.folder = {QStringLiteral("F1"), QStringLiteral("Projetos")};

    // Another folder id: its id stands for the name; once finished, the same file may go again.
    for (auto &upload : target.queued)
        upload.unfinished = false;
    const QJsonObject other = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}, {"folderId", "F2"}}));
    EXPECT_EQ(other.value("pasta").toString(), QStringLiteral("F2"));
    // The name is left unset for a folder known only by its id, and the question and the reply
    // show F2 in its place.
    EXPECT_EQ(target.enqueued.last().folderName, std::nullopt);
    EXPECT_EQ(confirmer.asked.last().destination, QStringLiteral("F2"));
}

TEST_F(ControlCommandsTest, ARefusedUnansweredOrAbandonedConfirmationSendsNothing)
{
    const QString a = file(QStringLiteral("a.txt"));
    confirmer.answer = UploadConfirmer::Answer::refused;
    EXPECT_EQ(errorOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}})),
              QStringLiteral("O envio não foi feito: o pedido foi recusado no Kovi Radurevava. Nada foi enviado."));
    confirmer.answer = UploadConfirmer::Answer::expired;
    EXPECT_EQ(errorOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}})),
              QStringLiteral("O envio não foi feito: ninguém confirmou o pedido no Kovi Radurevava a tempo. Nada foi "
                             "enviado."));
    // The caller was told the command could not run before it asked: nobody is
    // asked behind its back, nothing goes.
    confirmer.answer = UploadConfirmer::Answer::accepted;
    // The two requests above did reach the user, so their questions are cleared before checking
    // that this one does not.
    confirmer.asked.clear();
    auto toldFailure = std::make_shared<FakeCaller>();
    // The answer is set to accepted, so what stops this request is the caller's state and not the
    // user.
    toldFailure->toldCouldNotRun = true;
    EXPECT_EQ(errorOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}}, toldFailure)),
              QStringLiteral("Não foi possível executar o pedido."));
    EXPECT_TRUE(confirmer.asked.isEmpty());
    EXPECT_TRUE(confirmer.told.isEmpty()) << "a refusal is the user's own: nothing more to say";
    // Another account signed in during the question: the one shown is not the one that would upload.
    confirmer.told.clear();
    // The account is still signed in and able to upload, so repeating the first checks alone would
    // let this through. The address shown in the question has to be compared with the one active
    // after it.
    confirmer.whileAsking = [&] { target.accountState.email = QStringLiteral("bia@example.com"); };
    const QString otherAccount = QStringLiteral("A conta ativa mudou enquanto o pedido esperava a confirmação (era "
                                                "ana@example.com, agora é bia@example.com). Nada foi enviado; peça o "
                                                "envio de novo.");
    EXPECT_EQ(errorOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}})), otherAccount);
    EXPECT_EQ(confirmer.told, QStringList{otherAccount});
    // Put back so that the next request fails for being signed out and not for a changed address.
    target.accountState.email = QStringLiteral("ana@example.com");
    confirmer.told.clear();
    // Signed out during the question: checked again, nothing goes, and the window says why.
    confirmer.whileAsking = [&] { target.accountState.signedIn = false; };
    EXPECT_EQ(errorOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}})),
              QStringLiteral("Entre com a conta Google no Kovi Radurevava para enviar ao Drive."));
    // Covers every request of this test, including the two accepted ones that were stopped after
    // the question.
    EXPECT_TRUE(target.enqueued.isEmpty());
    EXPECT_EQ(confirmer.told, QStringList{QStringLiteral("Entre com a conta Google no Kovi Radurevava para enviar ao Drive.")});
}

TEST_F(ControlCommandsTest, ACallerThatCannotWaitForTheUserHearsTheRequestWaitsAndTheLaterYesStillUploads)
{
    const QString a = file(QStringLiteral("a.txt"));
    const QString b = file(QStringLiteral("b.txt"));
    const QUuid held = QUuid::createUuid();
    // The file b is already waiting in the default folder, so the request for a and b leaves only
    // a to ask about.
    target.queued.append({held, QStringLiteral("root"), b, true});
    auto caller = std::make_shared<FakeCaller>();
    // The user answers once the caller has been given the reply left meanwhile.
    bool toldBeforeAsked = false;
    // Records whether the reply was there at the moment of the question. Looking at it after the
    // run could not show which came first.
    confirmer.whileAsking = [&] { toldBeforeAsked = caller->meanwhile.has_value(); };

    // This is the final result, after the user's answer; the earlier reply is kept by the caller
    // and read from there.
    const QJsonObject result = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{a, b}}}, caller));
    EXPECT_TRUE(toldBeforeAsked) << "the reply meanwhile is left before the question";
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(caller->meanwhile.has_value());
    const QJsonObject meanwhile = resultOf(*caller->meanwhile);
    EXPECT_EQ(meanwhile.value("aguardando_confirmacao").toBool(), true);
    // The default of -1 tells a real 0 from a missing field.
    EXPECT_EQ(meanwhile.value("na_fila").toInt(-1), 0);
    EXPECT_TRUE(meanwhile.value("ids").toArray().isEmpty());
    EXPECT_EQ(meanwhile.value("conta").toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(meanwhile.value("pasta").toString(), QStringLiteral("Meu Drive"));
    EXPECT_EQ(meanwhile.value("ja_na_fila").toArray().size(), 1) << "what is queued already is said at once";
    EXPECT_EQ(meanwhile.value("aviso").toString(),
              QStringLiteral("O pedido está esperando a confirmação na janela do Kovi Radurevava (\"Enviar ao Google "
                             "Drive?\"); nada foi enviado ainda. Se for aceito, o envio aparece em listar_fila; use "
                             "status_envio com o id dele para acompanhar e receber o link do Drive."));

    // The user's yes counts, whenever it comes.
    ASSERT_EQ(target.enqueued.size(), 1);
    EXPECT_EQ(target.enqueued[0].paths, QStringList{a});
    EXPECT_EQ(result.value("na_fila").toInt(), 1);

    // Nothing to ask: the caller gets its result, nothing meanwhile.
    auto again = std::make_shared<FakeCaller>();
    // The file a was queued by the accepted request and is still unfinished, so no question is
    // left to wait for. The returned result is dropped; the call is made for its check that the
    // reply succeeded.
    resultOf(run({{"command", "upload"}, {"paths", QJsonArray{a}}}, again));
    EXPECT_FALSE(again->meanwhile.has_value());
}

TEST_F(ControlCommandsTest, TheQuestionShowsAndTheQueueGetsThePlaceAPathLeadsTo)
{
    // Lies outside the home, so the rule about hidden items of the home does not apply to what is
    // in it.
    QTemporaryDir elsewhere;
    const QString log = elsewhere.filePath(QStringLiteral("kovi.log"));
    QFile logFile(log);
    // The file has to stay open until the end of the test, because its descriptor path leads to it
    // only while the descriptor is open.
    ASSERT_TRUE(logFile.open(QIODevice::ReadWrite));
    const QString notes = elsewhere.filePath(QStringLiteral("notas.txt"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(notes).open(QIODevice::WriteOnly);
    const QString shortcut = home.filePath(QStringLiteral("atalho.txt"));
    ASSERT_TRUE(QFile::link(notes, shortcut));
    QFile hiddenLog(file(QStringLiteral(".local/share/kovi.log")));
    ASSERT_TRUE(hiddenLog.open(QIODevice::ReadWrite));
    // Turns an open file into the path of its descriptor: handle 7 gives /dev/fd/7. That text says
    // nothing of the real location, so the hidden folder shows up only once the path is resolved.
    const auto descriptorPath = [](const QFile &open) { return QStringLiteral("/dev/fd/") + QString::number(open.handle()); };

    struct Case {
        const char *name;
        QString asked;
        QString shown;       // empty: refused
        const char *refusal; // when refused
    };
    // The expected paths are canonical because the temporary directory may itself be reached
    // through a link.
    const Case cases[] = {
        {"a link", shortcut, QFileInfo(notes).canonicalFilePath(), nullptr},
        {"a descriptor of this process", descriptorPath(logFile), QFileInfo(log).canonicalFilePath(), nullptr},
        {"a descriptor that leads into a hidden folder of the home", descriptorPath(hiddenLog), {},
         "é um item oculto da pasta pessoal"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        confirmer.asked.clear();
        // Cleared for each row so that the size of 1 below counts this request alone.
        target.enqueued.clear();
        const QJsonObject reply = run({{"command", "upload"}, {"paths", QJsonArray{c.asked}}});
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(errorOf(reply).contains(QString::fromUtf8(c.refusal))) << errorOf(reply).toStdString();
            EXPECT_TRUE(confirmer.asked.isEmpty());
            continue;
        }
        resultOf(reply);
        ASSERT_EQ(confirmer.asked.size(), 1);
        // Joined into one standard string so that a failure prints readable paths; an additional
        // path would also change the text.
        EXPECT_EQ(confirmer.asked[0].paths.join(QLatin1Char('|')).toStdString(), c.shown.toStdString());
        ASSERT_EQ(target.enqueued.size(), 1);
        EXPECT_EQ(target.enqueued[0].paths.join(QLatin1Char('|')).toStdString(), c.shown.toStdString())
            << "what goes is what was shown";
    }
}

TEST_F(ControlCommandsTest, AFileNamedThroughALinkIsTheSameFileForTheAlreadyQueuedCheck)
{
    const QString real = file(QStringLiteral("Videos/aula.mp4"));
    const QString viaLink = home.filePath(QStringLiteral("atalho.mp4"));
    ASSERT_TRUE(QFile::link(real, viaLink));
    const QUuid held = QUuid::createUuid();
    // The waiting entry holds the link while the request names the real file. Comparing the two as
    // text would miss the match and upload the same content twice, so both sides have to be
    // resolved.
    target.queued.append({held, QStringLiteral("root"), viaLink, true});
    const QJsonObject result = resultOf(run({{"command", "upload"}, {"paths", QJsonArray{real}}}));
    EXPECT_EQ(result.value("na_fila").toInt(), 0);
    // The reply gives the id of the entry that was already waiting, so the caller can follow that
    // one.
    EXPECT_EQ(result.value("ja_na_fila").toArray()[0].toObject().value("id").toString(),
              ControlledQueueText::idText(held));
    EXPECT_EQ(result.value("pasta").toString(), QStringLiteral("Meu Drive"));
}

}
