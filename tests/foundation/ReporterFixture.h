#pragma once

#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kovi::test {

// Records what reaches the shared crash reporter, with a clock the test moves.
class ReporterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CrashReporter::shared().setRecording(true);
        CrashReporter::shared().clearRecorded();
        HandledErrorReporter::resetForTesting();
        HandledErrorReporter::setClockForTesting([this] { return clock.load(); });
    }

    void TearDown() override
    {
        HandledErrorReporter::setClockForTesting({});
        HandledErrorReporter::resetForTesting();
        CrashReporter::shared().clearRecorded();
        CrashReporter::shared().setRecording(false);
    }

    static std::vector<CrashEvent> events() { return CrashReporter::shared().recordedEvents(); }
    static std::vector<CrashBreadcrumb> breadcrumbs() { return CrashReporter::shared().breadcrumbs(); }

    std::atomic<double> clock{1000.0};
};

}
