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

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;
using kovi::test::itemInTree;

namespace {

const ProblemReport::Environment environment{QStringLiteral("2.0.0"), QStringLiteral("412"),
                                             QStringLiteral("Debian GNU/Linux 12 (bookworm)"),
                                             QStringLiteral("x86_64")};

// The parts the application installs, with an outbox of the test's own and a
// network state the test decides.
struct InstalledForm {
    InstalledForm()
    {
        HandledErrorReporter::resetForTesting();
        CrashReporterOptions options;
        options.outboxDirectory = folder.path() + QStringLiteral("/Reports");
        options.appHangTimeoutSeconds = 0;
        reporter.start(std::move(options));
        ReportProblemForm::install({[this] { return transfers; }, &reporter, [this] { return online; },
                                    [] { return environment; },
                                    [] { return QDateTime(QDate(2026, 12, 17), QTime(10, 5, 9), Qt::UTC); }});
    }
    ~InstalledForm()
    {
        ReportProblemForm::install({});
        HandledErrorReporter::resetForTesting();
    }

    std::vector<CrashEvent> feedback() const
    {
        std::vector<CrashEvent> found;
        for (CrashEvent &event : reporter.readOutbox())
            if (event.type == QStringLiteral("feedback"))
                found.push_back(std::move(event));
        return found;
    }

    QTemporaryDir folder;
    CrashReporter reporter;
    bool online = true;
    QList<ProblemReportTransfer> transfers{
        {ProblemReportTransferKind::drive, QStringLiteral("erro"), QStringLiteral("Google Drive"),
         QStringLiteral("O servidor está com problema agora. (HTTP 503)")},
        {ProblemReportTransferKind::social, QStringLiteral("Concluído"), QStringLiteral("YouTube · MP4"), std::nullopt},
    };
};

ProblemReportDraft failedUpload()
{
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
    const Case cases[] = {
        {"", false, false},           {"   ", false, false},           {"ana@exemplo.com", true, false},
        {"  Ana@Exemplo.COM  ", true, false}, {"ana@exemplo.c", false, true}, {"ana.exemplo.com", false, true},
        {"ana@", false, true},        {"\tana@exemplo.com\n", true, false},
    };
    InstalledForm installed;
    for (const Case &c : cases) {
        ReportProblemForm form;
        form.setEmail(QString::fromUtf8(c.typed));
        EXPECT_EQ(ReportProblemForm::isValidEmail(form.email()), c.valid) << c.typed;
        EXPECT_EQ(form.showsEmailWarning(), c.warning) << c.typed;
    }
}

TEST(ReportProblemForm, SendsOnceWithTheReportTheUserChose)
{
    InstalledForm installed;
    const QString errorEvent = installed.reporter.captureMessage(QStringLiteral("erro anterior"));
    HandledErrorReporter::rememberLastEvent(errorEvent, QStringLiteral("event"));
    ProblemReportCenter::shared().handOver(failedUpload());
    ReportProblemForm form;

    form.setMessage(QStringLiteral(" \n\t "));
    EXPECT_FALSE(form.canSend());
    form.send(); // does nothing
    EXPECT_FALSE(form.sent());
    EXPECT_TRUE(installed.feedback().empty());

    form.setMessage(QStringLiteral("\n  [TESTE] o envio parou"));
    form.setEmail(QStringLiteral(" ana@exemplo.com "));
    EXPECT_TRUE(form.canSend());
    form.send();
    EXPECT_TRUE(form.sent());
    std::vector<CrashEvent> sent = installed.feedback();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().message.toStdString(),
              "[TESTE] o envio parou\n\nErro mostrado no app: Não foi possível enviar <nome>: o Drive recusou a "
              "sessão (HTTP 403).");
    EXPECT_EQ(sent.front().contactEmail, QStringLiteral("ana@exemplo.com"));
    EXPECT_EQ(sent.front().associatedEventId, errorEvent);
    EXPECT_EQ(sent.front().tags.value(QStringLiteral("feedback_test")).toString(), QStringLiteral("true"));
    EXPECT_EQ(sent.front().tags.value(QStringLiteral("report_origin")).toString(),
              QStringLiteral("linha_transferencias"));
    const QString attached = QString::fromUtf8(sent.front().attachment);
    EXPECT_EQ(attached, form.technicalPreview());
    EXPECT_TRUE(attached.contains(QStringLiteral("- drive · erro · Google Drive · O servidor está com problema agora.")));
    EXPECT_FALSE(attached.contains(QStringLiteral("Relatório anual")));
    EXPECT_EQ(form.thanksMessage().toStdString(),
              "Obrigado. A equipe do Kovi vai analisar. Se precisarmos de mais detalhes, respondemos no seu e-mail.");

    // A new opening: the form again, empty, technical data on, the address kept.
    form.setShowTechnicalPreview(true);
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
    form.setEmail(QStringLiteral("ana@exemplo"));
    form.send();
    sent = installed.feedback();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent.back().attachment.isEmpty());
    EXPECT_TRUE(sent.back().attachmentName.isEmpty());
    EXPECT_FALSE(sent.back().contactEmail.has_value());
    EXPECT_EQ(sent.back().tags.value(QStringLiteral("feedback_test")).toString(), QStringLiteral("false"));
    EXPECT_EQ(form.thanksMessage().toStdString(),
              "Obrigado. A equipe do Kovi vai analisar.\nVocê está sem internet: o relato fica guardado e é enviado "
              "sozinho quando a conexão voltar.");
}

// The window in a state, as a picture at its own size (the content's).
QString picture(QmlViewHarness &harness, const char *state)
{
    return harness.saveScreenshot(QStringLiteral("shell-report-problem-form-%1").arg(QString::fromLatin1(state)));
}

TEST(ReportProblemWindowLook, EveryStateFromEmptyToThanks)
{
    InstalledForm installed;
    ReportContext shell;
    shell.commands.openReportProblemWith(failedUpload());
    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("ReportProblemWindow")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(150);
    auto *form = qobject_cast<ReportProblemForm *>(window->property("form").value<QObject *>());
    ASSERT_NE(form, nullptr);
    QQuickItem *root = window->contentItem();
    auto item = [root](const char *name) { return itemInTree(root, QString::fromLatin1(name)); };
    ASSERT_TRUE(item("messageEditor") && item("emailField") && item("sendButton") && item("previewToggle"));

    EXPECT_TRUE(item("messageEditor")->hasActiveFocus());
    EXPECT_FALSE(item("sendButton")->isEnabled());
    EXPECT_TRUE(item("messagePlaceholder")->isVisible());
    EXPECT_FALSE(picture(harness, "empty").isEmpty());

    kovi::test::typeText(*window, QStringLiteral("Colei o link da pasta e o envio parou em 40%."));
    harness.settle(50);
    EXPECT_EQ(form->message(), QStringLiteral("Colei o link da pasta e o envio parou em 40%."));
    EXPECT_TRUE(item("sendButton")->isEnabled());
    EXPECT_FALSE(item("messagePlaceholder")->isVisible());
    EXPECT_FALSE(picture(harness, "typing").isEmpty());

    kovi::test::clickItem(*window, *item("emailField"));
    kovi::test::typeText(*window, QStringLiteral("ana@exemplo"));
    harness.settle(50);
    EXPECT_TRUE(item("emailWarning")->isVisible());
    EXPECT_FALSE(picture(harness, "invalid-email").isEmpty());
    kovi::test::typeText(*window, QStringLiteral(".com"));
    harness.settle(50);
    EXPECT_FALSE(item("emailWarning")->isVisible());

    kovi::test::clickItem(*window, *item("previewToggle"));
    harness.settle(100);
    ASSERT_TRUE(item("technicalPreviewBox")->isVisible());
    EXPECT_TRUE(item("technicalPreviewText")->property("text").toString().startsWith(
        QStringLiteral("Kovi Radurevava - relatório técnico\nGerado em: 2026-12-17T10:05:09Z")));
    EXPECT_FALSE(picture(harness, "technical-report").isEmpty());

    // Off: neither the button nor the box; on again, the box shows at once.
    kovi::test::clickItem(*window, *item("technicalCheck"));
    harness.settle(50);
    EXPECT_FALSE(item("previewToggle")->isVisible());
    EXPECT_FALSE(item("technicalPreviewBox")->isVisible());
    kovi::test::clickItem(*window, *item("technicalCheck"));
    harness.settle(50);
    EXPECT_TRUE(item("technicalPreviewBox")->isVisible());

    // The moment of sending: the button held down.
    QQuickItem *send = item("sendButton");
    const QPointF centre = send->mapToScene(QPointF(send->width() / 2, send->height() / 2));
    QMouseEvent press(QEvent::MouseButtonPress, centre, window->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    harness.settle(200);
    EXPECT_FALSE(picture(harness, "sending").isEmpty());
    QMouseEvent release(QEvent::MouseButtonRelease, centre, window->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
    harness.settle(150);
    ASSERT_TRUE(form->sent());
    EXPECT_TRUE(item("reportThanks")->isVisible());
    EXPECT_FALSE(item("reportForm")->isVisible());
    EXPECT_EQ(installed.feedback().size(), 1u);
    EXPECT_FALSE(picture(harness, "thanks").isEmpty());

    installed.online = false;
    shell.commands.openReportProblemWith(failedUpload());
    harness.settle(50);
    EXPECT_TRUE(item("reportForm")->isVisible());
    EXPECT_EQ(form->email(), QStringLiteral("ana@exemplo.com"));
    form->setMessage(QStringLiteral("De novo"));
    form->send();
    harness.settle(150);
    EXPECT_FALSE(picture(harness, "thanks-offline").isEmpty());

    kovi::test::clickItem(*window, *item("closeButton"));
    EXPECT_FALSE(shell.commands.reportProblemOpen());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
