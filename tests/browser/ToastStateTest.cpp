#include "browser/ToastState.h"

#include "SignalCount.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The toast's timers, fired by the test in the order it chooses.
struct ManualTimers {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    ToastState::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> action) {
            pending.emplace_back(delay, std::move(action));
        };
    }
    void fire(std::size_t index) { pending.at(index).second(); }
};

TEST(ToastState, EachTimerClearsOnlyItsOwnToast)
{
    ManualTimers timers;
    ToastState toast(timers.scheduler());
    const auto changes = kovi::test::countEmissions(&toast, &ToastState::messageChanged);

    toast.showToast(QStringLiteral("Link copiado!"));
    EXPECT_EQ(toast.message(), QStringLiteral("Link copiado!"));
    toast.showToast(QStringLiteral("Erro ao renomear"));
    EXPECT_EQ(toast.message(), QStringLiteral("Erro ao renomear")) << "a new toast replaces the old one at once";
    ASSERT_EQ(timers.pending.size(), 2u);
    EXPECT_EQ(timers.pending[0].first, std::chrono::milliseconds(2500));

    timers.fire(0); // the first toast's time is up: the second stays
    EXPECT_EQ(toast.message(), QStringLiteral("Erro ao renomear"));
    EXPECT_TRUE(toast.isVisible());
    timers.fire(1);
    EXPECT_FALSE(toast.isVisible());
    EXPECT_EQ(*changes, 3);
}

TEST(ToastState, TheSameTextShownAgainGetsAFreshLifetime)
{
    ManualTimers timers;
    ToastState toast(timers.scheduler());
    toast.showToast(QStringLiteral("Link copiado!"));
    toast.showToast(QStringLiteral("Link copiado!"));
    timers.fire(0);
    EXPECT_TRUE(toast.isVisible());
    timers.fire(1);
    EXPECT_FALSE(toast.isVisible());
}

TEST(ToastState, DestroyingTheToastWithItsRealTimerPendingIsSafe)
{
    // The default scheduler is a QTimer owned by the toast: a destroyed toast
    // leaves no timer behind that could touch it.
    auto toast = std::make_unique<ToastState>();
    toast->showToast(QStringLiteral("Pasta \"x\" criada"));
    EXPECT_TRUE(toast->isVisible());
    toast.reset();
}

}
