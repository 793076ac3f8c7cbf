// Closing the main window and quitting the application, with a real window and
// the application's own quit inside its event loop (where the quit flush runs as
// the loop ends): quitting always ends the loop, whatever runs; closing only
// hides the window while Drive transfers, social downloads or questions go on;
// and a hidden window's loop ends by itself once none is left.
#include "shell/lifecycle/RunningWork.h"
#include "shell/windows/MainWindowController.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

enum class Act {
    close,        // the window's close button
    quit,         // "Sair do Kovi Radurevava", a termination signal: the application's quit
    raise,        // a second launch or the notice brings the window back
    transfersEnd, // the Drive transfers and social downloads finish
};

struct Busy {
    bool drive = false;
    bool social = false;
    bool questions = false;
};

struct Case {
    const char *name;
    Busy busy;
    std::vector<Act> acts;
    bool ends;          // the event loop ended (the flush would run)
    bool windowVisible; // afterwards
    int notices;        // "continua em segundo plano"
};

// The result of one case: how its event loop ended and what the window showed.
struct Outcome {
    bool ended = false;
    bool aboutToQuit = false;
    bool windowVisible = false;
    int notices = 0;
};

Outcome run(const Case &c)
{
    QQuickWindow window;
    window.resize(320, 200);
    window.show();
    Busy busy = c.busy;
    // Stands for the queues and prompts: its signal says that their state changed.
    QObject queues;
    RunningWork work;
    work.add(RunningWork::Kind::driveTransfers, [&busy] { return busy.drive; });
    work.add(RunningWork::Kind::socialDownloads, [&busy] { return busy.social; });
    work.add(RunningWork::Kind::questions, [&busy] { return busy.questions; });
    work.watch(&queues, &QObject::objectNameChanged);

    Outcome outcome;
    MainWindowController controller(window, work,
                                    MainWindowController::Hooks{{}, [] { QCoreApplication::quit(); },
                                                                [&outcome] { ++outcome.notices; }});
    // Events posted for this case die with it, so they never reach the next one's loop.
    QObject caseScope;
    // Set when this test ends the loop itself: the application did not quit.
    bool settled = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &caseScope, [&outcome, &settled] {
        if (!settled)
            outcome.aboutToQuit = true;
    });
    const auto post = [&caseScope](std::function<void()> step) {
        QMetaObject::invokeMethod(&caseScope, std::move(step), Qt::QueuedConnection);
    };
    // Whatever the acts set off is posted once they are done; after a few more
    // turns of the loop nothing more can follow, so a loop still running then stays.
    std::function<void(int)> settle = [&](int turns) {
        if (turns > 0) {
            post([&settle, turns] { settle(turns - 1); });
            return;
        }
        settled = true;
        QCoreApplication::exit(7);
    };
    post([&] {
        for (Act act : c.acts) {
            switch (act) {
            case Act::close:
                window.close();
                break;
            case Act::quit:
                QCoreApplication::quit();
                break;
            case Act::raise:
                controller.raise();
                break;
            case Act::transfersEnd:
                busy.drive = busy.social = false;
                queues.setObjectName(queues.objectName() + QLatin1Char('.'));
                break;
            }
        }
        settle(8);
    });
    QTimer::singleShot(60000, &caseScope, [] { QCoreApplication::exit(9); });
    const int code = QCoreApplication::exec();
    EXPECT_NE(code, 9) << c.name << ": the loop neither ended nor settled";
    outcome.ended = code == 0;
    outcome.windowVisible = window.isVisible();
    return outcome;
}

}

TEST(MainWindowCloseRule, QuitAlwaysQuitsClosingHidesWhileWorkRunsAndAHiddenWindowEndsWithItsWork)
{
    const Busy nothing;
    const Busy drive{true, false, false};
    const Busy social{false, true, false};
    const Busy question{false, false, true};
    const Busy driveAndQuestion{true, false, true};
    const Busy everything{true, true, true};
    const Case cases[] = {
        {"close with nothing running", nothing, {Act::close}, true, false, 0},
        {"close during a Drive transfer", drive, {Act::close}, false, false, 1},
        {"close during a social download", social, {Act::close}, false, false, 1},
        {"close while a question waits", question, {Act::close}, false, false, 1},
        {"quit with nothing running", nothing, {Act::quit}, true, false, 0},
        {"quit during a Drive transfer", drive, {Act::quit}, true, false, 0},
        {"quit during everything", everything, {Act::quit}, true, false, 0},
        {"quit while hidden", social, {Act::close, Act::quit}, true, false, 1},
        {"hidden, the social download ends", social, {Act::close, Act::transfersEnd}, true, false, 1},
        {"hidden, the transfer ends but a question waits", driveAndQuestion, {Act::close, Act::transfersEnd}, false,
         false, 1},
        {"shown, the transfer ends", drive, {Act::transfersEnd}, false, true, 0},
        {"hidden, shown again, then the transfer ends", drive, {Act::close, Act::raise, Act::transfersEnd}, false,
         true, 1},
    };
    for (const Case &c : cases) {
        const Outcome outcome = run(c);
        EXPECT_EQ(outcome.ended, c.ends) << c.name;
        EXPECT_EQ(outcome.aboutToQuit, c.ends) << c.name << ": the flush runs exactly when the loop ends";
        EXPECT_EQ(outcome.windowVisible, c.windowVisible) << c.name;
        EXPECT_EQ(outcome.notices, c.notices) << c.name;
    }
}
