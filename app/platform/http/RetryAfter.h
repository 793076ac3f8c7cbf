#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

// Reads the server's "Retry-After": seconds (a decimal number, 0 or more) or an
// HTTP date in the future, either way at most 120 s. Spaces and tabs around the
// value are ignored; a line end is not, so "5\n" names no wait. Nothing for an
// absent, empty, negative, past or unreadable value.
namespace RetryAfter {

inline constexpr double longestWaitSeconds = 120.0;

std::optional<double> retryAfterDelay(const std::optional<QByteArray> &header,
                                      const QDateTime &now = QDateTime::currentDateTimeUtc());

}
