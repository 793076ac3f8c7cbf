#pragma once

#include "uploads/protocol/UploadError.h"

#include <QString>

#include <optional>

// The Portuguese texts shown on an upload for a failed request and for any other
// failure. None of them ever carries an address: session addresses are bearer
// capabilities, and the HTTP layer's own texts name no URL.
namespace UploadFailureTexts {

struct HttpFailureText {
    QString text;
    // True for what no retry can change: a full Drive, a missing permission, a
    // destination folder that is gone.
    bool isFinal = false;
};

// userMessage(forUploadHTTPStatus:reason:) with the Drive message of the body.
HttpFailureText userMessageForUploadHttpStatus(qint64 status, const std::optional<QString> &reason,
                                               const std::optional<QString> &message);

// userMessage(forNetworkError:)
QString userMessageForNetworkError(const UploadFailure &failure);

}
