#include "foundation/PerformanceMetrics.h"

#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "platform/SystemUptime.h"

#include <cmath>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(koviPerformanceLog, "com.brenvald.KoviRadurevava.performance")

namespace PerformanceMetrics {
namespace {

struct State {
    std::mutex mutex;
    std::function<double()> uptimeSource;
    std::optional<double> launchUptime;
    std::shared_ptr<CrashTransaction> launchTransaction;
    bool firstFrameMarked = false;
};

State &state()
{
    static State shared;
    return shared;
}

// The launch time, taken on first use.
double launchUptime()
{
    const double current = uptime();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.launchUptime)
        s.launchUptime = current;
    return *s.launchUptime;
}

qint64 wholeMilliseconds(double seconds)
{
    return static_cast<qint64>(std::trunc(seconds * 1000.0));
}

void addPerformanceBreadcrumb(const QString &message)
{
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = QStringLiteral("performance");
    breadcrumb.message = HandledErrorReporter::redact(message);
    CrashReporter::shared().addBreadcrumb(std::move(breadcrumb));
}

}

const QLoggingCategory &logger()
{
    return koviPerformanceLog();
}

double uptime()
{
    std::function<double()> source;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        source = s.uptimeSource;
    }
    return source ? source() : systemUptime();
}

void beginLaunchTransaction()
{
    launchUptime();
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (s.launchTransaction || s.firstFrameMarked)
        return;
    s.launchTransaction = CrashReporter::shared().startTransaction(QStringLiteral("app.launch"), QStringLiteral("ui.load"));
}

void markFirstFrameRendered()
{
    std::shared_ptr<CrashTransaction> transaction;
    {
        State &s = state();
        std::lock_guard lock(s.mutex);
        if (s.firstFrameMarked)
            return;
        s.firstFrameMarked = true;
        transaction = std::move(s.launchTransaction);
        s.launchTransaction.reset();
    }
    const double start = launchUptime();
    const double seconds = std::max(0.0, uptime() - start);
    if (transaction) {
        transaction->setMeasurement(QStringLiteral("time_to_first_frame"), seconds);
        transaction->finish();
    }
    qCInfo(koviPerformanceLog, "First frame rendered in %f seconds", seconds);
    addPerformanceBreadcrumb(QStringLiteral("First frame rendered in %1 ms").arg(wholeMilliseconds(seconds)));
}

void logDuration(const QString &name, double seconds, std::optional<qint64> itemCount)
{
    const qint64 milliseconds = wholeMilliseconds(seconds);
    const QByteArray nameText = name.toUtf8();
    if (itemCount)
        qCInfo(koviPerformanceLog, "%s: %lld ms, %lld items", nameText.constData(),
               static_cast<long long>(milliseconds), static_cast<long long>(*itemCount));
    else
        qCInfo(koviPerformanceLog, "%s: %lld ms", nameText.constData(), static_cast<long long>(milliseconds));
    if (seconds < 0.1)
        return;
    QString message = name + QStringLiteral(": ") + QString::number(milliseconds) + QStringLiteral(" ms");
    if (itemCount)
        message += QStringLiteral(", ") + QString::number(*itemCount) + QStringLiteral(" items");
    addPerformanceBreadcrumb(message);
}

void setUptimeSourceForTesting(std::function<double()> source)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.uptimeSource = std::move(source);
}

void resetForTesting()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.launchUptime.reset();
    s.launchTransaction.reset();
    s.firstFrameMarked = false;
}

}
