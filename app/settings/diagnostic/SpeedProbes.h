#pragma once

#include "settings/diagnostic/SpeedDiagnosticTexts.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class HttpSession;

// The speed diagnostic's network measurements over libcurl. The addresses are
// the services' public ones and never a setting: the Drive request carries the
// user's token, so it goes only to Google's own host (tests reach loopback fakes
// through the HTTP layer's connect-to routing, which keeps the address). No probe
// reads or writes any cache. None of them fails: every outcome is a value.
namespace SpeedProbes {

struct Addresses {
    QUrl driveAbout;    // Drive API "about", asking only for the user
    QUrl dropboxRobots; // Dropbox's public robots file
    QUrl bandwidthFile; // a public file of a cloud-storage host, larger than the byte limit

    static Addresses production();
};

struct Limits {
    std::chrono::milliseconds latencyTimeout{20000};
    std::int64_t bandwidthByteLimit = 10 * 1024 * 1024;
    std::chrono::milliseconds bandwidthDuration{12000};
    // The session's own hard limit beyond the probe's duration.
    std::chrono::milliseconds bandwidthSessionMargin{5000};
};

// One GET timed from just before it is sent until its whole reply arrived; with a
// token it carries "Authorization: Bearer <token>". Redirects are answers here
// (a 301 is a status, not a hop). Awaitable on the main thread.
QCoro::Task<LatencyOutcome> measureLatency(HttpSession &session, QUrl url, std::optional<QString> token,
                                           std::chrono::milliseconds timeout);

// Downloads `url` on a session of its own until `byteLimit` bytes arrived or
// `maximumDuration` passed, whichever comes first, and stops the transfer itself;
// a reply that is not 2xx is stopped at its head. Blocking: a worker thread.
BandwidthProbeSample measureDownloadBandwidth(const QUrl &url, std::int64_t byteLimit,
                                              std::chrono::milliseconds maximumDuration,
                                              std::chrono::milliseconds sessionMargin);

}
