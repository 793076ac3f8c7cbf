// The problem-report form: its rules (the e-mail warning, the send button, the
// test mark, the reset on a new draft, the thanks text), what one send hands to
// the reporter's outbox, and the window in each state as pictures.
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "shell/windows/ProblemReportCenter.h"
#include "shell/windows/ReportProblemForm.h"
#include "ReportProblemContext.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;
using kovi::test::itemInTree;

namespace {

// Fixed values, so the technical report does not depend on the computer that runs the tests.
const ProblemReport::Environment environment{QStringLiteral("2.0.0"), QStringLiteral("412"),
                                             QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                             QStringLiteral("x86_64")};

// The parts the application installs, with an outbox of the test's own, a
// network state the test decides, and reports that leave the computer (a
// build that sends them) or stay in the outbox (this build).
struct InstalledForm {
    // Chooses which of the two kinds of build the form takes itself to be in.
    enum class Reports { leaveTheComputer, stayHere };

    // The functions handed over read this object's members at each call, so a test can change
    // `online` or `fileManagerAnswers` after a form has been built. The clock is fixed as well;
    // its time, 10:05:09 UTC, turns up in the technical report.
    explicit InstalledForm(Reports reports = Reports::leaveTheComputer)
    {
        HandledErrorReporter::resetForTesting();
        CrashReporterOptions options;
        options.outboxDirectory = outbox();
        options.appHangTimeoutSeconds = 0;
        reporter.start(std::move(options));
        ReportProblemForm::Services services{[this] { return transfers; }, &reporter, [this] { return online; },
                                             [] { return environment; },
                                             [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 5, 9), Qt::UTC); }};
        // For reports that stay here the function is left unset, and the form takes that to mean
        // that nothing leaves the computer.
        if (reports == Reports::leaveTheComputer)
            services.reportsLeaveComputer = [] { return true; };
        // Notes the folder and gives the answer set by the test, so no file manager is opened.
        services.openFolder = [this](const QString &folder) {
            openedFolders.append(folder);
            return fileManagerAnswers;
        };
        ReportProblemForm::install(std::move(services));
    }
    QString outbox() const { return folder.path() + QStringLiteral("/Reports"); }
    ~InstalledForm()
    {
        // The installed functions hold a pointer to this object, so they are taken away before its
        // members go.
        ReportProblemForm::install({});
        HandledErrorReporter::resetForTesting();
    }

    // Reads the outbox from disk and keeps the problem reports. Other events, such as the error
    // captured in a test below, share the folder and would spoil the counts.
    std::vector<CrashEvent> feedback() const
    {
        std::vector<CrashEvent> found;
        for (CrashEvent &event : reporter.readOutbox())
            if (event.type == QStringLiteral("feedback"))
                found.push_back(std::move(event));
        return found;
    }

    // Declared before the reporter, so the folder outlives it and the outbox is still there while
    // the reporter shuts down.
    QTemporaryDir folder;
    CrashReporter reporter;
    bool online = true;
    QStringList openedFolders;
    bool fileManagerAnswers = true;
    // One transfer with an error detail and one without, as the technical report has to list both
    // kinds.
    QList<ProblemReportTransfer> transfers{
        {ProblemReportTransferKind::drive, QStringLiteral("erro"), QStringLiteral("Google Drive"),
         QStringLiteral("O servidor está com problema agora. (HTTP 503)")},
        {ProblemReportTransferKind::social, QStringLiteral("Concluído"), QStringLiteral("YouTube · MP4"), std::nullopt},
    };
};

ProblemReportDraft failedUpload()
{
    // The error quotes a file name on purpose: the report must replace it, and the tests look for
    // the name in what is sent.
    return {ProblemReportOrigin::transfersRow, ProblemReportTransferKind::upload,
            QStringLiteral("Não foi possível enviar “Relatório anual.pdf”: o Drive recusou a sessão (HTTP 403)."),
            QStringLiteral("Google Drive")};
}

TEST(ReportProblemForm, EmailRules)
{
    struct Case {
        const char *typed;
        bool valid;
        bool warning;
    };
    // Empty and blank text is neither valid nor worth a warning, as the address is optional.
    // Blanks around an address and capital letters are accepted; a one-letter ending such as ".c"
    // is not.
    const Case cases[] = {
        {"", false, false},           {"   ", false, false},           {"ana@exemplo.com", true, false},
        {"  Ana@Exemplo.COM  ", true, false}, {"ana@exemplo.c", false, true}, {"ana.exemplo.com", false, true},
        {"ana@", false, true},        {"\tana@exemplo.com\n", true, false},
    };
    InstalledForm installed;
    for (const Case &c : cases) {
        // A new form for each case, so that no address typed before has a part in the result.
        ReportProblemForm form;
        form.setEmail(QString::fromUtf8(c.typed));
        // The form keeps the text as typed, so the blanks are skipped by the check itself.
        EXPECT_EQ(ReportProblemForm::isValidEmail(form.email()), c.valid) << c.typed;
        EXPECT_EQ(form.showsEmailWarning(), c.warning) << c.typed;
    }
}

TEST(ReportProblemForm, SendsOnceWithTheReportTheUserChose)
{
    InstalledForm installed;
    // An earlier error whose identifier is remembered, so the report below can be tied to it.
    const QString errorEvent = installed.reporter.captureMessage(QStringLiteral("erro anterior"));
    HandledErrorReporter::rememberLastEvent(errorEvent, QStringLiteral("event"));
    // The draft is handed over before the form exists, and the form must still pick it up. Further
    // down a draft reaches a form that is already open.
    ProblemReportCenter::shared().handOver(failedUpload());
    ReportProblemForm form;

    // Blanks alone do not make a message, and calling send() directly must respect that too, not
    // just the button.
    form.setMessage(QStringLiteral(" \n\t "));
    EXPECT_FALSE(form.canSend());
    form.send(); // does nothing
    EXPECT_FALSE(form.sent());
    EXPECT_TRUE(installed.feedback().empty());

    // The blanks in front are cut before the mark is looked for, so this still counts as a test
    // report.
    form.setMessage(QStringLiteral("\n  [TESTE] o envio parou"));
    form.setEmail(QStringLiteral(" ana@exemplo.com "));
    EXPECT_TRUE(form.canSend());
    form.send();
    EXPECT_TRUE(form.sent());
    std::vector<CrashEvent> sent = installed.feedback();
    ASSERT_EQ(sent.size(), 1u);
    // The user's text comes first, then the error that was shown, with the quoted file name
    // replaced by "<nome>".
    EXPECT_EQ(sent.front().message.toStdString(),
              "[TESTE] o envio parou\n\nErro mostrado no app: Não foi possível enviar <nome>: o Drive recusou a "
              "sessão (HTTP 403).");
    EXPECT_EQ(sent.front().contactEmail, QStringLiteral("ana@exemplo.com"));
    EXPECT_EQ(sent.front().associatedEventId, errorEvent);
    EXPECT_EQ(sent.front().tags.value(QStringLiteral("feedback_test")).toString(), QStringLiteral("true"));
    EXPECT_EQ(sent.front().tags.value(QStringLiteral("report_origin")).toString(),
              QStringLiteral("linha_transferencias"));
    const QString attached = QString::fromUtf8(sent.front().attachment);
    // The preview is a promise: what the user could read is exactly what is attached.
    EXPECT_EQ(attached, form.technicalPreview());
    EXPECT_TRUE(attached.contains(QStringLiteral("- drive · erro · Google Drive · O servidor está com problema agora.")));
    // The file name must not slip out through the attachment either.
    EXPECT_FALSE(attached.contains(QStringLiteral("Relatório anual")));
    // The promise of an answer appears because a valid address was given; compare the text at the
    // end of this test.
    EXPECT_EQ(form.thanksMessage().toStdString(),
              "Obrigado. A equipe do Kovi vai analisar. Se precisarmos de mais detalhes, respondemos no seu e-mail.");

    // A new opening: the form again, empty, technical data on, the address kept.
    form.setShowTechnicalPreview(true);
    // An empty draft to the open form counts as a new opening and clears everything but the
    // address, which is kept with the blanks as typed.
    ProblemReportCenter::shared().handOver(ProblemReportDraft{});
    EXPECT_FALSE(form.sent());
    EXPECT_TRUE(form.message().isEmpty());
    EXPECT_TRUE(form.includeTechnicalData());
    EXPECT_FALSE(form.showTechnicalPreview());
    EXPECT_EQ(form.email(), QStringLiteral(" ana@exemplo.com "));
    EXPECT_TRUE(form.errorMessage().isEmpty());

    // Without technical data, a lower-case mark, an invalid address, offline.
    installed.online = false;
    form.setIncludeTechnicalData(false);
    form.setMessage(QStringLiteral("[teste] sem anexo"));
    // An address without a full domain does not stop the report; it is merely left out of it.
    form.setEmail(QStringLiteral("ana@exemplo"));
    form.send();
    sent = installed.feedback();
    // The first report is still in the outbox, so there are two and the new one is read from the
    // end.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent.back().attachment.isEmpty());
    EXPECT_TRUE(sent.back().attachmentName.isEmpty());
    EXPECT_FALSE(sent.back().contactEmail.has_value());
    // The mark is matched with its capitals: "[teste]" is an ordinary report.
    EXPECT_EQ(sent.back().tags.value(QStringLiteral("feedback_test")).toString(), QStringLiteral("false"));
    // Without a usable address no answer is promised, and being offline adds the line about
    // sending later.
    EXPECT_EQ(form.thanksMessage().toStdString(),
              "Obrigado. A equipe do Kovi vai analisar.\nVocê está sem internet: o relato fica guardado e é enviado "
              "sozinho quando a conexão voltar.");
}

// The error box hides only for an empty error: one of blanks is still an
// error the user saw.
TEST(ReportProblemForm, OnlyAnEmptyErrorHidesTheErrorBox)
{
    InstalledForm installed;
    ReportProblemForm form;
    struct Case {
        std::optional<QString> error;
        bool shown;
    };
    // One form goes through all cases, so the box must follow each new draft, including from
    // hidden back to shown.
    for (const Case &c : {Case{std::nullopt, false}, Case{QString(), false}, Case{QStringLiteral(" \n "), true},
                          Case{QStringLiteral("HTTP 503"), true}}) {
        ProblemReportCenter::shared().handOver(
            {ProblemReportOrigin::transfersRow, ProblemReportTransferKind::drive, c.error, std::nullopt});
        EXPECT_EQ(form.showsErrorBox(), c.shown) << c.error.value_or(QStringLiteral("<none>")).toStdString();
    }
}

// With nowhere to send it, the report is kept in the outbox: every text says
// so, nothing promises an answer or a later sending, and the thanks lead to
// the folder that holds it.
TEST(ReportProblemForm, AReportKeptOnThisComputerSaysSoAndOffersItsFolder)
{
    // In this kind of build there is no sending function, and each text of the form has to change
    // with that.
    InstalledForm installed(InstalledForm::Reports::stayHere);
    ProblemReportCenter::shared().handOver(failedUpload());
    ReportProblemForm form;
    EXPECT_FALSE(form.reportsLeaveComputer());
    EXPECT_EQ(form.headerText().toStdString(),
              "Conte o que aconteceu. O relato fica salvo neste computador: esta versão não o envia à equipe do Kovi.");
    EXPECT_EQ(form.technicalTitle(), QStringLiteral("Incluir dados técnicos"));
    EXPECT_EQ(form.previewToggleText(), QStringLiteral("Ver o que será salvo"));
    form.setShowTechnicalPreview(true);
    EXPECT_EQ(form.previewToggleText(), QStringLiteral("Esconder o que será salvo"));
    EXPECT_EQ(form.sendLabel(), QStringLiteral("Salvar relato"));
    EXPECT_FALSE(form.asksForEmail());

    // Offline and with an address typed, on purpose: the first must not bring up the line about a
    // later sending, and the second must not be stored, as nobody could answer.
    installed.online = false;
    form.setEmail(QStringLiteral("ana@exemplo.com"));
    form.setMessage(QStringLiteral("o envio parou"));
    form.send();
    ASSERT_TRUE(form.sent());
    const std::vector<CrashEvent> kept = installed.feedback();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept.front().contactEmail.has_value());
    EXPECT_EQ(form.thanksTitle(), QStringLiteral("Relato salvo"));
    EXPECT_EQ(form.thanksMessage().toStdString(), "Obrigado. O relato foi salvo neste computador e não saiu dele.");
    // The folder offered is the very one the reporter writes to.
    EXPECT_EQ(form.reportsFolder(), installed.outbox());

    form.openReportsFolder();
    EXPECT_EQ(installed.openedFolders, QStringList{installed.outbox()});
    EXPECT_TRUE(form.folderMessage().isEmpty());
    // The failure is reported on the second try, after a first one that left no message, so the
    // text comes from the file manager's answer.
    installed.fileManagerAnswers = false;
    form.openReportsFolder();
    EXPECT_EQ(form.folderMessage().toStdString(),
              "Não deu para abrir a pasta: nenhum gerenciador de arquivos respondeu.");

    // A build that sends its reports keeps the texts of a sent report.
    InstalledForm sending;
    ReportProblemForm sent;
    EXPECT_TRUE(sent.reportsLeaveComputer());
    EXPECT_EQ(sent.headerText(), QStringLiteral("Conte o que aconteceu. O relato vai direto para a equipe do Kovi."));
    EXPECT_EQ(sent.technicalTitle(), QStringLiteral("Enviar dados técnicos"));
    EXPECT_EQ(sent.previewToggleText(), QStringLiteral("Ver o que será enviado"));
    EXPECT_EQ(sent.sendLabel(), QStringLiteral("Enviar relato"));
    EXPECT_EQ(sent.thanksTitle(), QStringLiteral("Recebemos seu relato"));
    EXPECT_TRUE(sent.asksForEmail());
    // Nothing to open here: the folder is offered just when the report stays on the computer.
    EXPECT_TRUE(sent.reportsFolder().isEmpty());
}

TEST(ReportProblemForm, AReportTheDiskRefusedIsNeverThankedFor)
{
    InstalledForm installed(InstalledForm::Reports::stayHere);
    // A file where the outbox folder belongs: nothing can be written there.
    QDir(installed.outbox()).removeRecursively();
    {
        // A plain file under the folder's name makes the write fail for any user, whereas removed
        // permissions would not stop root. The scope closes it before the form tries.
        QFile blocker(installed.outbox());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ReportProblemForm form;
    form.setMessage(QStringLiteral("o envio parou"));
    form.send();
    // A failed save leaves the form open with its text, so the user can try again without typing.
    EXPECT_FALSE(form.sent());
    EXPECT_EQ(form.saveFailureMessage().toStdString(),
              "Não foi possível salvar o relato neste computador. Verifique o espaço livre no disco e tente de novo.");
    EXPECT_EQ(form.message(), QStringLiteral("o envio parou"));

    // Once the disk takes it, the same form saves it and the failure goes.
    ASSERT_TRUE(QFile::remove(installed.outbox()));
    // With the file gone the outbox folder can be made again, and the second try needs no change
    // to the form.
    form.send();
    EXPECT_TRUE(form.sent());
    EXPECT_TRUE(form.saveFailureMessage().isEmpty());
    // Exactly one: the refused try left nothing behind that would count as a second report.
    EXPECT_EQ(installed.feedback().size(), 1u);
}

// The installed parts, the shell and the report window opened on `draft`,
// loaded and settled, with its form and its items by name.
struct ReportWindowRig {
    // The draft is opened before the window is loaded, so the window starts on it. The parts are
    // declared in the order they are needed, and the harness with its window goes before the
    // services and the shell it uses.
    ReportWindowRig(InstalledForm::Reports reports, const ProblemReportDraft &draft) : installed(reports)
    {
        shell.commands.openReportProblemWith(draft);
        window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("ReportProblemWindow")));
        harness.settle(150);
        // If loading failed both pointers stay null; the tests assert loaded() first and print the
        // harness's warnings.
        if (window)
            form = qobject_cast<ReportProblemForm *>(window->property("form").value<QObject *>());
    }
    bool loaded() const { return window && form; }
    // Needs a loaded window. The tests check the names they depend on before using the result.
    QQuickItem *item(const char *name) const { return itemInTree(window->contentItem(), QString::fromLatin1(name)); }

    InstalledForm installed;
    ReportContext shell;
    QmlViewHarness harness;
    QQuickWindow *window = nullptr;
    ReportProblemForm *form = nullptr;
};

// The window in a state, as a picture at its own size (the content's).
QString picture(QmlViewHarness &harness, const char *state)
{
    // The callers take an empty result to mean that no picture was saved.
    return harness.saveScreenshot(QStringLiteral("shell-report-problem-form-%1").arg(QString::fromLatin1(state)));
}

TEST(ReportProblemWindowLook, EveryStateFromEmptyToThanks)
{
    ReportWindowRig rig(InstalledForm::Reports::leaveTheComputer, failedUpload());
    ASSERT_TRUE(rig.loaded()) << rig.harness.warningText().toStdString();
    // Checked together at the start, because the steps below dereference these items directly.
    ASSERT_TRUE(rig.item("messageEditor") && rig.item("emailField") && rig.item("sendButton") && rig.item("previewToggle"));

    // The description has the focus at opening, and the typing below relies on it: keys go to the
    // window, not to a chosen item.
    EXPECT_TRUE(rig.item("messageEditor")->hasActiveFocus());
    EXPECT_FALSE(rig.item("sendButton")->isEnabled());
    EXPECT_TRUE(rig.item("messagePlaceholder")->isVisible());
    EXPECT_FALSE(picture(rig.harness, "empty").isEmpty());

    kovi::test::typeText(*rig.window, QStringLiteral("Colei o link da pasta e o envio parou em 40%."));
    rig.harness.settle(50);
    EXPECT_EQ(rig.form->message(), QStringLiteral("Colei o link da pasta e o envio parou em 40%."));
    EXPECT_TRUE(rig.item("sendButton")->isEnabled());
    EXPECT_FALSE(rig.item("messagePlaceholder")->isVisible());
    EXPECT_FALSE(picture(rig.harness, "typing").isEmpty());

    kovi::test::clickItem(*rig.window, *rig.item("emailField"));
    // Half an address is typed so that the warning shows; the ".com" typed afterwards completes it
    // in the same field, and the warning must go without leaving the field.
    kovi::test::typeText(*rig.window, QStringLiteral("ana@exemplo"));
    rig.harness.settle(50);
    EXPECT_TRUE(rig.item("emailWarning")->isVisible());
    EXPECT_FALSE(picture(rig.harness, "invalid-email").isEmpty());
    kovi::test::typeText(*rig.window, QStringLiteral(".com"));
    rig.harness.settle(50);
    EXPECT_FALSE(rig.item("emailWarning")->isVisible());

    kovi::test::clickItem(*rig.window, *rig.item("previewToggle"));
    rig.harness.settle(100);
    ASSERT_TRUE(rig.item("technicalPreviewBox")->isVisible());
    // The date is that of the fixed clock, so the beginning of the report can be compared word for
    // word.
    EXPECT_TRUE(rig.item("technicalPreviewText")->property("text").toString().startsWith(
        QStringLiteral("Kovi Radurevava - relatório técnico\nGerado em: 2026-12-17T10:05:09Z")));
    EXPECT_FALSE(picture(rig.harness, "technical-report").isEmpty());

    // Off: neither the button nor the box; on again, the box shows at once.
    kovi::test::clickItem(*rig.window, *rig.item("technicalCheck"));
    rig.harness.settle(50);
    EXPECT_FALSE(rig.item("previewToggle")->isVisible());
    EXPECT_FALSE(rig.item("technicalPreviewBox")->isVisible());
    kovi::test::clickItem(*rig.window, *rig.item("technicalCheck"));
    rig.harness.settle(50);
    // The choice to see the preview survives switching the technical data off and on, so no second
    // click on the toggle is needed.
    EXPECT_TRUE(rig.item("technicalPreviewBox")->isVisible());

    // The moment of sending: the button held down.
    QQuickItem *send = rig.item("sendButton");
    const QPointF centre = send->mapToScene(QPointF(send->width() / 2, send->height() / 2));
    // Press and release are sent one by one, with a pause between them, because a complete click
    // would leave no moment to take the picture of the held button.
    QMouseEvent press(QEvent::MouseButtonPress, centre, rig.window->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(rig.window, &press);
    rig.harness.settle(200);
    EXPECT_FALSE(picture(rig.harness, "sending").isEmpty());
    // The last button argument lists what is still held after the event: the left one at the
    // press, none at the release.
    QMouseEvent release(QEvent::MouseButtonRelease, centre, rig.window->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(rig.window, &release);
    rig.harness.settle(150);
    ASSERT_TRUE(rig.form->sent());
    EXPECT_TRUE(rig.item("reportThanks")->isVisible());
    // The thanks take the place of the form in the same window.
    EXPECT_FALSE(rig.item("reportForm")->isVisible());
    EXPECT_EQ(rig.installed.feedback().size(), 1u);
    EXPECT_FALSE(picture(rig.harness, "thanks").isEmpty());

    rig.installed.online = false;
    // A new draft while the thanks are shown brings the form back, with the address from the
    // report before.
    rig.shell.commands.openReportProblemWith(failedUpload());
    rig.harness.settle(50);
    EXPECT_TRUE(rig.item("reportForm")->isVisible());
    EXPECT_EQ(rig.form->email(), QStringLiteral("ana@exemplo.com"));
    rig.form->setMessage(QStringLiteral("De novo"));
    rig.form->send();
    rig.harness.settle(150);
    EXPECT_FALSE(picture(rig.harness, "thanks-offline").isEmpty());

    kovi::test::clickItem(*rig.window, *rig.item("closeButton"));
    EXPECT_FALSE(rig.shell.commands.reportProblemOpen());
    // Checked at the end, so a QML warning from any of the states above fails the test.
    EXPECT_TRUE(rig.harness.warnings().isEmpty()) << rig.harness.warningText().toStdString();
}

}

// Return is the default button: it sends from the reply address and from
// any control but the description (where it starts a new line), and closes
// the thanks.
TEST(ReportProblemWindowLook, ReturnSendsAndThenCloses)
{
    ReportWindowRig rig(InstalledForm::Reports::leaveTheComputer, failedUpload());
    ASSERT_TRUE(rig.loaded()) << rig.harness.warningText().toStdString();
    ASSERT_TRUE(rig.item("messageEditor") && rig.item("messageEditor")->hasActiveFocus());

    kovi::test::typeText(*rig.window, QStringLiteral("linha um"));
    // In the description Return is text: it adds a line and must not send, although the form could
    // be sent by now.
    kovi::test::pressKey(*rig.window, Qt::Key_Return);
    kovi::test::typeText(*rig.window, QStringLiteral("linha dois"));
    rig.harness.settle(50);
    EXPECT_FALSE(rig.form->sent());
    EXPECT_EQ(rig.form->message(), QStringLiteral("linha um\nlinha dois"));

    // From the reply address: one report, and the thanks stay on screen.
    kovi::test::clickItem(*rig.window, *rig.item("emailField"));
    // The address is still empty, which does not hinder sending.
    kovi::test::pressKey(*rig.window, Qt::Key_Return);
    rig.harness.settle(100);
    EXPECT_TRUE(rig.form->sent());
    // One key press must not act twice, sending the report and then closing the thanks it has just
    // brought up.
    EXPECT_TRUE(rig.shell.commands.reportProblemOpen());
    EXPECT_EQ(rig.installed.feedback().size(), 1u);
    kovi::test::pressKey(*rig.window, Qt::Key_Enter);
    rig.harness.settle(50);
    EXPECT_FALSE(rig.shell.commands.reportProblemOpen());
    // Still one: the key that closed the thanks did not send again.
    EXPECT_EQ(rig.installed.feedback().size(), 1u);

    // From a control that is not a text field: a button reached with Tab.
    rig.shell.commands.openReportProblemWith(failedUpload());
    rig.harness.settle(100);
    // The message is set directly, as a new draft empties it and an empty one could not be sent.
    rig.form->setMessage(QStringLiteral("de novo"));
    ASSERT_NE(rig.item("cancelButton"), nullptr);
    // The focus is set directly here, with no Tab. Enter on the cancel button must still send, not
    // cancel, which shows that the default button wins.
    rig.item("cancelButton")->forceActiveFocus();
    ASSERT_TRUE(rig.item("cancelButton")->hasActiveFocus());
    kovi::test::pressKey(*rig.window, Qt::Key_Enter);
    rig.harness.settle(100);
    EXPECT_TRUE(rig.form->sent());
    // Two in all, one from each opening.
    EXPECT_EQ(rig.installed.feedback().size(), 2u);
    kovi::test::pressKey(*rig.window, Qt::Key_Return);
    rig.harness.settle(50);
    EXPECT_FALSE(rig.shell.commands.reportProblemOpen());
    EXPECT_TRUE(rig.harness.warnings().isEmpty()) << rig.harness.warningText().toStdString();
}

// The keyboard alone saves a report: Tab leaves the description (it types no
// tab there) and reaches "Salvar relato", where Return saves; Shift+Tab comes
// back; Ctrl+Return saves from the description itself.
TEST(ReportProblemWindowLook, TheKeyboardAloneLeavesTheDescriptionAndSaves)
{
    ReportWindowRig rig(InstalledForm::Reports::stayHere, failedUpload());
    ASSERT_TRUE(rig.loaded()) << rig.harness.warningText().toStdString();
    // Both items are kept for the whole test, as a new draft reuses the loaded window and its
    // items.
    QQuickItem *editor = rig.item("messageEditor");
    QQuickItem *send = rig.item("sendButton");
    ASSERT_TRUE(editor && send);
    ASSERT_EQ(send->property("text").toString(), QStringLiteral("Salvar relato"));
    ASSERT_TRUE(editor->hasActiveFocus());

    kovi::test::typeText(*rig.window, QStringLiteral("A planilha não baixa."));
    kovi::test::pressTab(*rig.window);
    rig.harness.settle(50);
    // The message is compared with the typed text, so a tab character slipped in by the key would
    // show up.
    EXPECT_EQ(rig.form->message().toStdString(), "A planilha não baixa.") << "Tab typed into the description";
    EXPECT_FALSE(editor->hasActiveFocus()) << "Tab kept the focus in the description";
    // The second argument holds Shift, which goes backwards. The description must have the focus
    // and the same text again before the next walk begins.
    kovi::test::pressTab(*rig.window, true);
    EXPECT_TRUE(editor->hasActiveFocus()) << "Shift+Tab did not come back to the description";
    EXPECT_EQ(rig.form->message().toStdString(), "A planilha não baixa.");

    // The walk starts from the description and ends at the button. The limit of six presses lets
    // other controls be added between them but stops a focus that goes in circles.
    for (int presses = 0; presses < 6 && !send->hasActiveFocus(); ++presses)
        kovi::test::pressTab(*rig.window);
    ASSERT_TRUE(send->hasActiveFocus()) << "Tab never reached \"Salvar relato\"";
    rig.harness.settle(50);
    EXPECT_FALSE(picture(rig.harness, "kept-save-focused").isEmpty());
    // Return on the focused button must save once; the count below would show a press handled by
    // both the button and the window.
    kovi::test::pressKey(*rig.window, Qt::Key_Return);
    rig.harness.settle(100);
    ASSERT_TRUE(rig.form->sent());
    EXPECT_EQ(rig.form->thanksTitle(), QStringLiteral("Relato salvo"));
    ASSERT_EQ(rig.installed.feedback().size(), 1u);
    EXPECT_FALSE(picture(rig.harness, "kept-saved-from-keyboard").isEmpty());

    // A new draft: the description has the focus again, and Ctrl+Return saves
    // from it without adding a line.
    rig.shell.commands.openReportProblemWith(failedUpload());
    rig.harness.settle(100);
    ASSERT_FALSE(rig.form->sent());
    // The focus was on the button before, so the new draft has to bring it back for typing to
    // work.
    ASSERT_TRUE(editor->hasActiveFocus());
    kovi::test::typeText(*rig.window, QStringLiteral("De novo."));
    kovi::test::pressKey(*rig.window, Qt::Key_Return, Qt::ControlModifier);
    rig.harness.settle(100);
    EXPECT_TRUE(rig.form->sent());
    // The sent text stays in the form until the next draft, which makes it possible to check here
    // that no line break was added.
    EXPECT_EQ(rig.form->message(), QStringLiteral("De novo."));
    EXPECT_EQ(rig.installed.feedback().size(), 2u);
    EXPECT_TRUE(rig.harness.warnings().isEmpty()) << rig.harness.warningText().toStdString();
    rig.shell.commands.closeReportProblem();
}

// A report kept on this computer, in each state, as pictures.
TEST(ReportProblemWindowLook, AReportKeptHereFromEmptyToSaved)
{
    ReportWindowRig rig(InstalledForm::Reports::stayHere, ProblemReportDraft{});
    ASSERT_TRUE(rig.loaded()) << rig.harness.warningText().toStdString();

    // The draft has no error and the report stays on this computer, so neither the error box nor
    // the address field has a purpose.
    EXPECT_FALSE(rig.item("reportErrorBox")->isVisible());
    EXPECT_FALSE(rig.item("emailGroup")->isVisible());
    EXPECT_EQ(rig.item("reportSubtitle")->property("text").toString(), rig.form->headerText());
    EXPECT_FALSE(picture(rig.harness, "kept-empty").isEmpty());

    // The same open window now gets a draft with an error, and the box must appear without loading
    // the window again.
    rig.shell.commands.openReportProblemWith(failedUpload());
    rig.harness.settle(100);
    EXPECT_TRUE(rig.item("reportErrorBox")->isVisible());
    kovi::test::typeText(*rig.window, QStringLiteral("O envio parou em 40%."));
    rig.harness.settle(50);
    EXPECT_FALSE(picture(rig.harness, "kept-error").isEmpty());

    // The disk refuses the report: the form stays and says so.
    QDir(rig.installed.outbox()).removeRecursively();
    {
        // A plain file in the folder's place makes saving fail, as in the form's own test, but
        // here the window has to show it.
        QFile blocker(rig.installed.outbox());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    // A real click is used, so the path from the button to the message about the failure is
    // covered as well.
    kovi::test::clickItem(*rig.window, *rig.item("sendButton"));
    rig.harness.settle(100);
    EXPECT_FALSE(rig.form->sent());
    EXPECT_TRUE(rig.item("saveFailureMessage")->isVisible());
    EXPECT_FALSE(picture(rig.harness, "kept-save-failed").isEmpty());
    ASSERT_TRUE(QFile::remove(rig.installed.outbox()));

    // The second click sends the text typed before the failure; nothing is typed again in between.
    kovi::test::clickItem(*rig.window, *rig.item("sendButton"));
    rig.harness.settle(150);
    ASSERT_TRUE(rig.form->sent());
    EXPECT_EQ(rig.item("thanksTitle")->property("text").toString(), QStringLiteral("Relato salvo"));
    // The folder is shown as text too, so the user can still find it when no file manager answers.
    EXPECT_EQ(rig.item("reportsFolderText")->property("text").toString(), rig.installed.outbox());
    EXPECT_FALSE(picture(rig.harness, "kept-saved").isEmpty());
    kovi::test::clickItem(*rig.window, *rig.item("openFolderButton"));
    EXPECT_EQ(rig.installed.openedFolders, QStringList{rig.installed.outbox()});
    // The first click was answered. After this change the same button must lead to a message
    // instead of seeming to do nothing.
    rig.installed.fileManagerAnswers = false;
    kovi::test::clickItem(*rig.window, *rig.item("openFolderButton"));
    rig.harness.settle(50);
    EXPECT_TRUE(rig.item("folderMessage")->isVisible());
    EXPECT_FALSE(picture(rig.harness, "kept-saved-no-file-manager").isEmpty());
    EXPECT_TRUE(rig.harness.warnings().isEmpty()) << rig.harness.warningText().toStdString();
    rig.shell.commands.closeReportProblem();
}
