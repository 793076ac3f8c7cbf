#pragma once

#include "platform/PlatformError.h"

#include <optional>
#include <utility>

// What a blocking download step gives back: its value, or the failure that the
// callers classify (DownloadErrors.h). The steps are called on worker threads and
// never throw.
template <typename T>
struct DownloadResult {
    std::optional<T> value;
    std::optional<PlatformError> error;

    bool ok() const { return !error.has_value(); }

    static DownloadResult success(T v) { return {std::move(v), std::nullopt}; }
    static DownloadResult failure(PlatformError e) { return {std::nullopt, std::move(e)}; }
};
