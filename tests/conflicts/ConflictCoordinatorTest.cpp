#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"

#include "support/EventLoopWait.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using kovi::test::waitUntil;
using R = ConflictResolution;

namespace {

ConflictInfo conflictNamed(const QString &name)
{
    ConflictInfo info;
    info.id = QUuid::createUuid();
    info.fileName = name;
    return info;
}

// One transfer waiting for its answer, as a coroutine on the main thread.
struct Requester {
    QString name;
    QUuid taskID = QUuid::createUuid();
    std::stop_source stop;
    std::shared_ptr<std::optional<R>> answer = std::make_shared<std::optional<R>>();
};

QCoro::Task<void> waitForAnswer(ConflictCoordinator *coordinator, ConflictInfo info, std::optional<QUuid> taskID,
                                std::stop_token stop, std::shared_ptr<std::optional<R>> answer,
                                std::shared_ptr<QStringList> resumed)
{
    const QString name = info.fileName;
    auto request = coordinator->requestResolution(std::move(info), taskID, std::move(stop));
    const R resolution = co_await request;
    *answer = resolution;
    resumed->append(name);
}

class ConflictCoordinatorTest : public ::testing::Test {
protected:
    Requester ask(const QString &name)
    {
        Requester requester;
        requester.name = name;
        waitForAnswer(coordinator.get(), conflictNamed(name), requester.taskID, requester.stop.get_token(),
                      requester.answer, resumed);
        return requester;
    }

    QString shown() const { return coordinator->pendingConflict() ? coordinator->pendingConflict()->fileName : QString(); }

    QStringList waiting() const
    {
        QStringList names;
        for (const ConflictInfo &info : coordinator->waitingConflicts())
            names.append(info.fileName);
        return names;
    }

    // What the main window does once the sheet is gone.
    void windowDeliversWhenSheetIsGone()
    {
        QCoreApplication::processEvents();
        if (!coordinator->hasPendingConflict() && coordinator->canAnswer())
            coordinator->deliverPendingResolution();
        QCoreApplication::processEvents();
    }

    // Runs the queued resumptions; a short wait, since nothing here sleeps.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<ConflictCoordinator> coordinator = std::make_unique<ConflictCoordinator>(defaults);
    std::shared_ptr<QStringList> resumed = std::make_shared<QStringList>();
};

}

TEST_F(ConflictCoordinatorTest, TheStoredDefaultAnswersAtOnceEvenWhileAConflictIsShown)
{
    Requester first = ask(QStringLiteral("a.pdf"));
    EXPECT_EQ(shown(), QStringLiteral("a.pdf"));
    EXPECT_TRUE(coordinator->canAnswer());

    defaults.setString(SettingKeys::conflictResolutionDefault, QStringLiteral("rename"));
    Requester second = ask(QStringLiteral("b.pdf"));
    ASSERT_TRUE(waitUntil([&] { return second.answer->has_value(); }));
    EXPECT_EQ(*second.answer, R::rename);

    // Text that is not exactly a raw value, and "ask" itself, put the question to the user.
    for (const QString &stored : {QStringLiteral("Replace"), QStringLiteral(" rename"), QStringLiteral("ask")}) {
        defaults.setString(SettingKeys::conflictResolutionDefault, stored);
        EXPECT_EQ(coordinator->storedDefaultResolution(), R::ask) << stored.toStdString();
    }
    Requester third = ask(QStringLiteral("c.pdf"));
    settle();
    EXPECT_FALSE(third.answer->has_value());
    EXPECT_EQ(shown(), QStringLiteral("a.pdf"));
    EXPECT_EQ(waiting(), QStringList{QStringLiteral("c.pdf")});
    EXPECT_FALSE(first.answer->has_value());
}

TEST_F(ConflictCoordinatorTest, ApplyToAllAnswersTheWaitingOldestFirstThenTheShownAndIsRemembered)
{
    int publications = 0;
    QObject::connect(coordinator.get(), &ConflictCoordinator::pendingConflictChanged, [&] { ++publications; });
    Requester a = ask(QStringLiteral("a.mp4"));
    Requester b = ask(QStringLiteral("b.mp4"));
    Requester c = ask(QStringLiteral("c.mp4"));
    EXPECT_EQ(shown(), QStringLiteral("a.mp4"));
    EXPECT_EQ(waiting(), (QStringList{QStringLiteral("b.mp4"), QStringLiteral("c.mp4")}));
    EXPECT_EQ(coordinator->waitingCount(), 2);

    ASSERT_TRUE(coordinator->answer(R::replace, true));
    EXPECT_FALSE(coordinator->hasPendingConflict()); // the sheet closes first
    EXPECT_EQ(coordinator->pendingResolution(), (ConflictCoordinator::PendingResolution{R::replace, true}));
    settle();
    EXPECT_TRUE(resumed->isEmpty()) << "nobody is resumed before the sheet has gone";

    coordinator->deliverPendingResolution();
    ASSERT_TRUE(waitUntil([&] { return resumed->size() == 3; }));
    EXPECT_EQ(*resumed, (QStringList{QStringLiteral("b.mp4"), QStringLiteral("c.mp4"), QStringLiteral("a.mp4")}));
    for (const Requester *requester : {&a, &b, &c})
        EXPECT_EQ(*requester->answer, R::replace);
    EXPECT_EQ(coordinator->sessionDefault(), R::replace);
    EXPECT_FALSE(coordinator->hasPendingConflict());
    EXPECT_FALSE(coordinator->canAnswer());
    EXPECT_EQ(coordinator->waitingCount(), 0);
    EXPECT_EQ(publications, 2); // shown, then cleared

    // The remembered answer serves later requests until an operation clears it.
    Requester d = ask(QStringLiteral("d.mp4"));
    ASSERT_TRUE(waitUntil([&] { return d.answer->has_value(); }));
    EXPECT_EQ(*d.answer, R::replace);
    EXPECT_FALSE(coordinator->hasPendingConflict());

    coordinator->setSessionDefault(std::nullopt);
    Requester e = ask(QStringLiteral("e.mp4"));
    EXPECT_EQ(shown(), QStringLiteral("e.mp4"));
}

// Three transfers ask; a.mp4 is shown, b.mp4 and c.mp4 wait. Each row acts,
// lets the window deliver once the sheet has gone, and looks at who got what.
TEST_F(ConflictCoordinatorTest, AnswersClosesCancelsAndStopsReachTheRightRequester)
{
    struct Scenario {
        const char *label;
        std::function<void(ConflictCoordinator &, Requester &, Requester &, Requester &)> act;
        std::optional<R> a, b, c;
        const char *shownAfter;
        QStringList waitingAfter;
        std::optional<R> rememberedAfter = std::nullopt;
    };
    using C = ConflictCoordinator;
    const Scenario scenarios[] = {
        {"answer without apply-to-all", [](C &co, Requester &, Requester &, Requester &) { co.answer(R::rename, false); },
         R::rename, std::nullopt, std::nullopt, "b.mp4", {"c.mp4"}},
        {"keep the existing and close", [](C &co, Requester &, Requester &, Requester &) { co.answer(R::ignore, false); },
         R::ignore, std::nullopt, std::nullopt, "b.mp4", {"c.mp4"}},
        {"sheet closed without a choice", [](C &co, Requester &, Requester &, Requester &) { co.dismissPendingConflict(); },
         R::ignore, std::nullopt, std::nullopt, "b.mp4", {"c.mp4"}},
        {"an answer of ask skips the file", [](C &co, Requester &, Requester &, Requester &) { co.answer(R::ask, true); },
         R::ignore, R::ignore, R::ignore, "", {}, R::ignore},
        {"the shown transfer is cancelled",
         [](C &co, Requester &a, Requester &, Requester &) { co.resolveConflict(a.taskID, R::ignore); }, R::ignore,
         std::nullopt, std::nullopt, "b.mp4", {"c.mp4"}},
        {"a waiting transfer is cancelled",
         [](C &co, Requester &, Requester &b, Requester &) { co.resolveConflict(b.taskID, R::ignore); }, std::nullopt,
         R::ignore, std::nullopt, "a.mp4", {"c.mp4"}},
        {"answered, then cancelled before the sheet has gone",
         [](C &co, Requester &a, Requester &, Requester &) {
             co.answer(R::replace, true);
             co.resolveConflict(a.taskID, R::ignore);
         },
         R::ignore, std::nullopt, std::nullopt, "b.mp4", {"c.mp4"}},
        {"a transfer that asked nothing is cancelled",
         [](C &co, Requester &, Requester &, Requester &) { co.resolveConflict(QUuid::createUuid(), R::ignore); },
         std::nullopt, std::nullopt, std::nullopt, "a.mp4", {"b.mp4", "c.mp4"}},
        {"the shown transfer is stopped (paused)",
         [](C &, Requester &a, Requester &, Requester &) { a.stop.request_stop(); }, R::ignore, std::nullopt,
         std::nullopt, "b.mp4", {"c.mp4"}},
        {"a waiting transfer is stopped", [](C &, Requester &, Requester &b, Requester &) { b.stop.request_stop(); },
         std::nullopt, R::ignore, std::nullopt, "a.mp4", {"c.mp4"}},
        {"every transfer is stopped",
         [](C &, Requester &a, Requester &b, Requester &c) {
             c.stop.request_stop();
             a.stop.request_stop();
             b.stop.request_stop();
         },
         R::ignore, R::ignore, R::ignore, "", {}},
    };
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.label);
        coordinator = std::make_unique<ConflictCoordinator>(defaults);
        Requester a = ask(QStringLiteral("a.mp4"));
        Requester b = ask(QStringLiteral("b.mp4"));
        Requester c = ask(QStringLiteral("c.mp4"));

        s.act(*coordinator, a, b, c);
        windowDeliversWhenSheetIsGone();
        settle();
        EXPECT_EQ(*a.answer, s.a);
        EXPECT_EQ(*b.answer, s.b);
        EXPECT_EQ(*c.answer, s.c);
        EXPECT_EQ(shown(), QString::fromUtf8(s.shownAfter));
        EXPECT_EQ(waiting(), s.waitingAfter);
        EXPECT_EQ(coordinator->canAnswer(), !s.waitingAfter.isEmpty() || !QString::fromUtf8(s.shownAfter).isEmpty());
        EXPECT_EQ(coordinator->sessionDefault(), s.rememberedAfter);
        coordinator.reset(); // answers whoever still waits
        settle();
    }
}

TEST_F(ConflictCoordinatorTest, ACancelledOrPausedTransferIsReleasedBeforeItsSheetHasGone)
{
    Requester a = ask(QStringLiteral("a.zip"));
    Requester b = ask(QStringLiteral("b.zip"));

    coordinator->resolveConflict(a.taskID, R::ignore);
    ASSERT_TRUE(waitUntil([&] { return a.answer->has_value(); }));
    EXPECT_EQ(*a.answer, R::ignore);
    EXPECT_FALSE(coordinator->hasPendingConflict());
    coordinator->deliverPendingResolution();
    EXPECT_EQ(shown(), QStringLiteral("b.zip"));

    // A stop reaches the requester at once too, and takes its question away.
    b.stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return b.answer->has_value(); }));
    EXPECT_EQ(*b.answer, R::ignore);
    ASSERT_TRUE(waitUntil([&] { return !coordinator->hasPendingConflict(); }));
    coordinator->deliverPendingResolution();
    EXPECT_FALSE(coordinator->canAnswer());

    // Stopped before asking: answered at once, nothing shown.
    Requester late;
    late.stop.request_stop();
    waitForAnswer(coordinator.get(), conflictNamed(QStringLiteral("late.zip")), late.taskID, late.stop.get_token(),
                  late.answer, resumed);
    ASSERT_TRUE(waitUntil([&] { return late.answer->has_value(); }));
    EXPECT_EQ(*late.answer, R::ignore);
    EXPECT_FALSE(coordinator->hasPendingConflict());
}

TEST_F(ConflictCoordinatorTest, TheSheetCannotAnswerWhenNobodyWaits)
{
    EXPECT_FALSE(coordinator->canAnswer());
    EXPECT_FALSE(coordinator->answer(R::replace, true));
    EXPECT_FALSE(coordinator->pendingResolution());
    coordinator->deliverPendingResolution(); // nothing to deliver, nothing breaks
    EXPECT_FALSE(coordinator->sessionDefault());
}

TEST_F(ConflictCoordinatorTest, WorkerThreadsBlockOnTheSameQueueAndAStopFromAnyThreadReleasesThem)
{
    constexpr int workers = 3;
    std::vector<std::optional<R>> answers(workers);
    std::vector<std::thread> threads;
    for (int i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            answers[size_t(i)] = coordinator->requestResolutionBlocking(
                conflictNamed(QStringLiteral("w%1.bin").arg(i)), QUuid::createUuid(), {});
        });
    }
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasPendingConflict() && coordinator->waitingCount() == workers - 1; }));
    coordinator->answer(R::rename, true);
    coordinator->deliverPendingResolution();
    for (std::thread &thread : threads)
        thread.join();
    for (const std::optional<R> &answer : answers)
        EXPECT_EQ(answer, R::rename);

    // A paused worker: the stop comes from yet another thread.
    coordinator->setSessionDefault(std::nullopt);
    std::stop_source pause;
    std::optional<R> paused;
    std::thread worker([&] {
        paused = coordinator->requestResolutionBlocking(conflictNamed(QStringLiteral("p.bin")), QUuid::createUuid(),
                                                        pause.get_token());
    });
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasPendingConflict(); }));
    std::thread([&] { pause.request_stop(); }).join();
    worker.join();
    EXPECT_EQ(paused, R::ignore);
    ASSERT_TRUE(waitUntil([&] { return !coordinator->hasPendingConflict(); }));
}

TEST_F(ConflictCoordinatorTest, ACoroutineOnAnotherThreadIsResumedOnItsOwnThread)
{
    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);

    auto answer = std::make_shared<std::optional<R>>();
    auto resumedOn = std::make_shared<QThread *>(nullptr);
    ConflictCoordinator *shared = coordinator.get();
    QMetaObject::invokeMethod(&context, [shared, answer, resumedOn] {
        [](ConflictCoordinator *coordinator, std::shared_ptr<std::optional<R>> answer,
           std::shared_ptr<QThread *> resumedOn) -> QCoro::Task<void> {
            auto request = coordinator->requestResolution(conflictNamed(QStringLiteral("far.txt")), std::nullopt);
            const R resolution = co_await request;
            *resumedOn = QThread::currentThread();
            *answer = resolution;
        }(shared, answer, resumedOn);
    });
    ASSERT_TRUE(waitUntil([&] { return coordinator->hasPendingConflict(); }));
    coordinator->answer(R::replace, false);
    coordinator->deliverPendingResolution();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(*answer, R::replace);
    EXPECT_EQ(*resumedOn, &worker);
    worker.quit();
    worker.wait();
}

TEST_F(ConflictCoordinatorTest, BulkListsAreShownOneAtATimeAndEndWithTheirAnswer)
{
    // Nothing held: resolving only empties the list.
    coordinator->resolveBulk({conflictNamed(QStringLiteral("x"))});
    EXPECT_TRUE(coordinator->pendingBulkConflicts().isEmpty());

    auto first = std::make_shared<std::optional<QList<ConflictInfo>>>();
    auto second = std::make_shared<std::optional<QList<ConflictInfo>>>();
    std::stop_source secondStop;
    auto requestBulk = [](ConflictCoordinator *coordinator, QList<ConflictInfo> list, std::stop_token stop,
                          std::shared_ptr<std::optional<QList<ConflictInfo>>> out) -> QCoro::Task<void> {
        auto request = coordinator->requestBulkResolution(std::move(list), std::move(stop));
        QList<ConflictInfo> answered = co_await request;
        *out = answered;
    };
    const QList<ConflictInfo> firstList{conflictNamed(QStringLiteral("1.jpg")), conflictNamed(QStringLiteral("2.jpg"))};
    requestBulk(coordinator.get(), firstList, {}, first);
    requestBulk(coordinator.get(), {conflictNamed(QStringLiteral("3.jpg"))}, secondStop.get_token(), second);
    ASSERT_EQ(coordinator->pendingBulkConflicts().size(), 2);
    EXPECT_EQ(coordinator->pendingBulkConflicts().front().fileName, QStringLiteral("1.jpg"));

    QList<ConflictInfo> answered = coordinator->pendingBulkConflicts();
    answered[0].resolution = R::replace;
    answered[1].resolution = R::ignore;
    coordinator->resolveBulk(answered);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    ASSERT_EQ((*first)->size(), 2);
    EXPECT_EQ((*first)->at(0).resolution, R::replace);
    EXPECT_EQ((*first)->at(1).resolution, R::ignore);
    ASSERT_EQ(coordinator->pendingBulkConflicts().size(), 1);
    EXPECT_EQ(coordinator->pendingBulkConflicts().front().fileName, QStringLiteral("3.jpg"));

    secondStop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return second->has_value(); }));
    EXPECT_TRUE((*second)->isEmpty());
    ASSERT_TRUE(waitUntil([&] { return coordinator->pendingBulkConflicts().isEmpty(); }));
}
