/*
 * Compares the Portuguese texts of a transfer row, string for string, with tables of expected
 * values, then clicks the real pause and resume button in each of its four states. The text tests
 * call plain functions and need no window. The button test loads the QML item into a new harness
 * for each state and counts the two signals it may send, so a click that does nothing is told
 * apart from one that asks for the wrong action.
 */
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "transfers/TransferRowTexts.h"

#include <QQuickItem>

#include <gtest/gtest.h>

#include <limits>

using kovi::test::QmlViewHarness;

namespace {

// The percentage is cut, not rounded, and kept between 0 and 100: 0.426 gives 42, 0.999 gives 99,
// 1.7 gives 100, and a value that is not a number gives 0. A total of 0 leaves out the sizes.
// Those count in thousands, with a decimal comma: 1000 bytes are 1 KB.
TEST(TransferRowTexts, PausedProgress)
{
    struct Case {
        double fraction;
        qint64 received;
        qint64 total;
        QString text;
    };
    const Case cases[] = {
        {0.426, 0, 0, QStringLiteral("Pausado em 42%")},
        {1.7, 0, 0, QStringLiteral("Pausado em 100%")},
        {-0.2, 0, 0, QStringLiteral("Pausado em 0%")},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, QStringLiteral("Pausado em 0%")},
        {0.999, 999, 1000, QStringLiteral("Pausado em 99% \u00B7 999 bytes de 1 KB")},
        {0.5, 1'250'000'000, 2'500'000'000, QStringLiteral("Pausado em 50% \u00B7 1,25 GB de 2,5 GB")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransferRowTexts::pausedProgress(c.fraction, c.received, c.total), c.text) << c.text.toStdString();
}

TEST(TransferRowTexts, FilesRestartNoticeAndHelp)
{
    // The noun stays plural even for a total of 1, and large counts get no thousands separator.
    EXPECT_EQ(TransferRowTexts::pausedFiles(0, 1), QStringLiteral("Pausado \u00B7 0 de 1 arquivos"));
    EXPECT_EQ(TransferRowTexts::pausedFiles(3, 12000), QStringLiteral("Pausado \u00B7 3 de 12000 arquivos"));
    // Here the number does decide the form: 1 takes the singular noun and verb, while 0 and 1500
    // take the plural.
    EXPECT_EQ(TransferRowTexts::socialRestartNotice(1),
              QStringLiteral("1 item de redes sociais vai começar do zero ao retomar."));
    EXPECT_EQ(TransferRowTexts::socialRestartNotice(0),
              QStringLiteral("0 itens de redes sociais vão começar do zero ao retomar."));
    EXPECT_EQ(TransferRowTexts::socialRestartNotice(1500),
              QStringLiteral("1500 itens de redes sociais vão começar do zero ao retomar."));

    struct Case {
        bool paused;
        const char *kind;
        bool busy;
        QString help;
    };
    // The help names the action a click would ask for, so a paused row says Retomar. A busy row
    // names what is under way and drops the kind.
    const Case cases[] = {
        {true, "download", false, QStringLiteral("Retomar download")},
        {true, "upload", false, QStringLiteral("Retomar envio")},
        {true, "folder", false, QStringLiteral("Retomar pasta")},
        {false, "download", false, QStringLiteral("Pausar download")},
        {false, "upload", false, QStringLiteral("Pausar envio")},
        {false, "folder", false, QStringLiteral("Pausar pasta")},
        {true, "upload", true, QStringLiteral("Retomando\u2026")},
        {false, "folder", true, QStringLiteral("Pausando\u2026")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransferRowTexts::pauseResumeHelp(c.paused, QString::fromLatin1(c.kind), c.busy), c.help);
}

// Counts the emissions of a QML signal connected to hit().
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void hit() { ++count; }
};

// The idle states send one signal each, and the busy ones send none whichever way they are
// heading.
TEST(TransferRowButtons, ClicksReachOnlyTheRightActionAndBusyIgnoresThem)
{
    struct Case {
        const char *picture;
        bool paused;
        bool busy;
        const char *help;
        int resumes;
        int pauses;
    };
    const Case cases[] = {
        {"row-button-paused", true, false, "Retomar envio", 1, 0},
        {"row-button-running", false, false, "Pausar envio", 0, 1},
        {"row-button-resuming", true, true, "Retomando\u2026", 0, 0},
        {"row-button-pausing", false, true, "Pausando\u2026", 0, 0},
    };
    // A new harness for each state keeps the signal counts and QML warnings of one case out of the
    // next.
    for (const auto &c : cases) {
        QmlViewHarness harness;
        QQuickItem *button = harness.loadItem(
            QStringLiteral("KoviPauseResumeButton"),
            {{QStringLiteral("isPaused"), c.paused}, {QStringLiteral("isBusy"), c.busy},
             {QStringLiteral("kind"), QStringLiteral("upload")}},
            QSize(40, 40));
        ASSERT_NE(button, nullptr) << harness.warningText().toStdString();
        SignalCounter resumes;
        SignalCounter pauses;
        // Signals declared in QML have no C++ member to point to, so the connection is made by
        // name.
        QObject::connect(button, SIGNAL(resumeRequested()), &resumes, SLOT(hit()));
        QObject::connect(button, SIGNAL(pauseRequested()), &pauses, SLOT(hit()));
        // Read as UTF-8 because the ellipsis does not exist in Latin-1.
        EXPECT_EQ(button->property("shownHelp").toString(), QString::fromUtf8(c.help));
        harness.settle();
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.picture)).isEmpty());
        kovi::test::clickItem(*harness.window(), *button);
        EXPECT_EQ(resumes.count, c.resumes) << c.picture;
        EXPECT_EQ(pauses.count, c.pauses) << c.picture;
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

}

#include "TransferRowTextsTest.moc"
