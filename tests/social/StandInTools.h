#pragma once

#include <QString>

// Bodies of the stand-in tools that the tests write as shell scripts: a yt-dlp
// that answers --version and does one of several things when asked to update
// itself, and an ffmpeg that answers -version.
namespace kovi::test::standin {

inline QString ffmpeg()
{
    return QStringLiteral("echo 'ffmpeg version 5.1.9-kovi Copyright (c) 2000-2025 the FFmpeg developers'\n"
                          "echo 'built with gcc 12'\n");
}

// `onUpdate` runs for "--update-to nightly"; $VERSION is the version the copy
// was made with.
inline QString ytDlp(const QString &onUpdate, const QString &version = QStringLiteral("2023.03.04"))
{
    return QStringLiteral("VERSION=%1\n"
                          "case \"$1\" in\n"
                          "--version) echo \"$VERSION\" ;;\n"
                          "--linger) trap '' TERM; while :; do sleep 1; done ;;\n"
                          "--update-to)\n%2\n;;\n"
                          "*) exit 2 ;;\n"
                          "esac\n")
        .arg(version, onUpdate);
}

// Replaces itself (a new file renamed over it) by the same script with `to`
// as its version, and says so as yt-dlp does.
inline QString updatesTo(const QString &to)
{
    return QStringLiteral("echo \"Current version: stable@$VERSION from yt-dlp/yt-dlp\"\n"
                          "echo \"Latest version: nightly@%1 from yt-dlp/yt-dlp-nightly-builds\"\n"
                          "sed 's/^VERSION=.*/VERSION=%1/' \"$0\" > \"$0.new\" && chmod 755 \"$0.new\" && mv \"$0.new\" \"$0\"\n"
                          "echo \"Updated yt-dlp to nightly@%1 from yt-dlp/yt-dlp-nightly-builds\"\n")
        .arg(to);
}

inline QString alreadyCurrent()
{
    return QStringLiteral("echo \"Current version: nightly@$VERSION from yt-dlp/yt-dlp-nightly-builds\"\n"
                          "echo \"Latest version: nightly@$VERSION from yt-dlp/yt-dlp-nightly-builds\"\n"
                          "echo \"yt-dlp is up to date (nightly@$VERSION from yt-dlp/yt-dlp-nightly-builds)\"\n");
}

// Writes a program that no longer runs over itself and reports success.
inline QString breaksItself()
{
    return QStringLiteral("printf '#!/bin/sh\\nexit 3\\n' > \"$0.new\" && chmod 755 \"$0.new\" && mv \"$0.new\" \"$0\"\n"
                          "echo 'Updated yt-dlp to nightly@2099.01.01'\n");
}

inline QString failsWith(const QString &lines, int status)
{
    return QStringLiteral("printf '%1'\nexit %2\n").arg(lines).arg(status);
}

// Hangs with its output open, ignoring SIGTERM, with a child lingering in its group.
inline QString hangs()
{
    return QStringLiteral("trap '' TERM\n\"$0\" --linger &\necho $! >> \"$PIDS\"\nwhile :; do sleep 1; done\n");
}

// Writes its version lines, then far more than a pipe holds.
inline QString floods(const QString &to)
{
    return updatesTo(to) + QStringLiteral("yes '[debug] uma linha de registro bem comprida' | head -c 3000000\n");
}

}
