#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <optional>

// How long the first frame and a few named operations take. Durations go to the
// "com.brenvald.KoviRadurevava.performance" log category; the launch is one
// transaction of the crash reporter, and the first frame and durations of 0.1 s
// or more also become breadcrumbs. Durations are differences of the monotonic
// clock, never of the wall clock.
namespace PerformanceMetrics {

const QLoggingCategory &logger();

// Called once at start-up on the main thread; opens "app.launch" / "ui.load"
// unless it is already open or the first frame has been marked.
void beginLaunchTransaction();

// Only the first call has an effect: it measures the launch, finishes the
// transaction, logs and leaves a breadcrumb.
void markFirstFrameRendered();

// Any thread. `seconds` is finite and not negative.
void logDuration(const QString &name, double seconds, std::optional<qint64> itemCount = std::nullopt);

// The monotonic clock in seconds that callers use to measure their durations.
double uptime();

// Tests: inject the clock and forget the launch state.
void setUptimeSourceForTesting(std::function<double()> source);
void resetForTesting();

}
