#pragma once

#include "platform/PlatformError.h"

#include <optional>
#include <utility>

// What a share-link step gives back: its value, or the failure whose description
// the user sees. Steps never throw.
template <typename T>
struct LinkOutcome {
    std::optional<T> value;
    std::optional<PlatformError> error;

    bool ok() const { return !error.has_value(); }

    static LinkOutcome success(T v) { return {std::move(v), std::nullopt}; }
    static LinkOutcome failure(PlatformError e) { return {std::nullopt, std::move(e)}; }
};
