#pragma once

#include "platform/PlatformError.h"
#include "platform/http/HttpError.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <variant>

// The failures of the upload side and the Portuguese text of each. Every place that
// shows an UploadError shows errorDescription(); as a PlatformError the type name is
// "KoviRadurevava.UploadError", the code the case's position and caseName its name,
// so that reports group like failures.
struct UploadError {
    enum class Case {
        httpError,
        localFileChangedAfterCompletion,
        expiredResumableSession,
        invalidResumeResponse,
        invalidRemoteResponse,
        localReadFailed,
        localFileChanged,
        driveStorageFull,
        // What the user confirmed for an upload asked from outside is no longer at its place.
        confirmedSourceChanged,
    };

    Case kind = Case::invalidRemoteResponse;
    qint64 status = 0;                    // httpError
    std::optional<QString> message;       // httpError: Drive's message, or the start of the body
    std::optional<QString> createdFileID; // localFileChangedAfterCompletion

    static UploadError make(Case kind) { return UploadError{kind, 0, std::nullopt, std::nullopt}; }
    static UploadError httpError(qint64 status, std::optional<QString> message)
    {
        return UploadError{Case::httpError, status, std::move(message), std::nullopt};
    }
    // The failure of a reply with an error status, in the one form every upload
    // request shows: the message of Drive's JSON error, never the JSON itself, or
    // the start of a body that is no Drive error.
    static UploadError httpErrorOfReply(qint64 status, const QByteArray &body);
    static UploadError localFileChangedAfterCompletion(std::optional<QString> fileID)
    {
        return UploadError{Case::localFileChangedAfterCompletion, 0, std::nullopt, std::move(fileID)};
    }

    QString errorDescription() const;
    PlatformError toPlatformError() const;
    static QString caseName(Case kind);
    static inline const QString typeName = QStringLiteral("KoviRadurevava.UploadError");
};

// Anything an upload step can fail with: an UploadError, or a platform error (a
// URL-loading error of the HTTP layer, a file-system error, the task's cancellation).
class UploadFailure
{
public:
    UploadFailure(UploadError error) : m_value(std::move(error)) {}
    UploadFailure(PlatformError error) : m_value(std::move(error)) {}

    static UploadFailure fromHttp(const HttpError &error);
    static UploadFailure cancellation();
    // The URL-loading error of a reply that is not a usable HTTP response.
    static UploadFailure badServerResponse();

    bool isCancellation() const;
    const UploadError *uploadError() const { return std::get_if<UploadError>(&m_value); }
    const PlatformError *platformError() const { return std::get_if<PlatformError>(&m_value); }
    bool is(UploadError::Case kind) const { return uploadError() && uploadError()->kind == kind; }
    // The URL-loading error code, when the failure is one.
    std::optional<qint64> urlErrorCode() const;

    PlatformError toPlatformError() const;
    QString localizedDescription() const;

private:
    std::variant<UploadError, PlatformError> m_value;
};

// The result of an upload step: a value or a failure.
template <typename T>
class UploadOutcome
{
public:
    UploadOutcome(T value) : m_value(std::move(value)) {}
    UploadOutcome(UploadFailure failure) : m_value(std::move(failure)) {}
    UploadOutcome(UploadError error) : m_value(UploadFailure(std::move(error))) {}
    UploadOutcome(PlatformError error) : m_value(UploadFailure(std::move(error))) {}

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<T>(m_value); }
    T &value() { return std::get<T>(m_value); }
    T take() { return std::move(std::get<T>(m_value)); }
    const UploadFailure &failure() const { return std::get<UploadFailure>(m_value); }

private:
    std::variant<T, UploadFailure> m_value;
};
