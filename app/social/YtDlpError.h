#pragma once

#include <QString>

#include <variant>

// How a yt-dlp run of the social engine failed. The first three cases are the
// runner's own: their description is the Portuguese message the user sees
// (chosen by YtDlpFailureText, never yt-dlp's raw text). `launchFailed` passes
// the system's reason a download could not start, and `cancelled` a caller that
// stopped; the queue shows neither as the runner's message.
struct YtDlpError {
    enum class Case { infoFetchFailed, downloadFailed, notInstalled, launchFailed, cancelled };

    Case kind = Case::infoFetchFailed;
    QString message;

    static YtDlpError infoFetchFailed(QString message) { return {Case::infoFetchFailed, std::move(message)}; }
    static YtDlpError downloadFailed(QString message) { return {Case::downloadFailed, std::move(message)}; }
    static YtDlpError notInstalled() { return {Case::notInstalled, {}}; }
    static YtDlpError launchFailed(QString description) { return {Case::launchFailed, std::move(description)}; }
    static YtDlpError cancelled() { return {Case::cancelled, {}}; }

    bool isCancellation() const { return kind == Case::cancelled; }
    // The text for the user.
    QString description() const;

    friend bool operator==(const YtDlpError &, const YtDlpError &) = default;
};

// A run's value, or why there is none.
template <typename T>
using YtDlpResult = std::variant<T, YtDlpError>;
