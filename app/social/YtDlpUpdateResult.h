#pragma once

#include <QString>

#include <optional>

// What one call of the yt-dlp self-update came to. Callers compare results by
// kind and values; only the diagnosis shows one to the user.
struct YtDlpUpdateResult {
    enum class Kind {
        upToDate, // the update ran, the program runs, its version did not change (`version`)
        updated,  // the update ran, the program runs, the version changed or the old one is unknown (`from`, `version`)
        failed,   // no update took place, or it was rolled back (`message`)
        skipped,  // not forced, and the last attempt is less than a day old (or the program is in use)
    };

    Kind kind = Kind::skipped;
    QString version;             // upToDate: the version; updated: the new one
    std::optional<QString> from; // updated: the old version, when known
    QString message;             // failed: why

    static YtDlpUpdateResult upToDate(QString version) { return {Kind::upToDate, std::move(version), {}, {}}; }
    static YtDlpUpdateResult updated(std::optional<QString> from, QString to)
    {
        return {Kind::updated, std::move(to), std::move(from), {}};
    }
    static YtDlpUpdateResult failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
    static YtDlpUpdateResult skipped() { return {}; }

    bool operator==(const YtDlpUpdateResult &) const = default;

    // For logs and test output: "updated(2023.03.04 -> 2024.01.01)" and the like.
    QString describe() const;
};
