#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// How fast a folder takes a large sequential write, as a download would make it:
// a hidden test file of `totalBytes` written in blocks of 0xA5 and synchronised
// to the device (the clock includes the fsync), then removed on every path. The
// file is created exclusively and never through a link, and nothing is written
// when the folder's disk has less free space than the test plus `reserveBytes`,
// so a download running into the same disk never runs out of space because of
// it. Blocking: call it on a worker thread. Never throws.
namespace DiskWriteSpeed {

struct Options {
    std::int64_t blockBytes = 4 * 1024 * 1024;
    std::int64_t totalBytes = 128 * 1024 * 1024;
    // Free space that must stay on the disk besides the test file.
    std::int64_t reserveBytes = 512 * 1024 * 1024;
};

struct Measurement {
    std::optional<double> bytesPerSecond;
    std::optional<QString> errorDescription; // Portuguese, when there is no speed
};

// `fileName` is the test file's name inside `folder` (".kovi-disk-test-<UUID>").
Measurement measure(const QString &folder, const QString &fileName, const Options &options = {});

// A test whose process was killed leaves its file behind: removes the regular
// files of `folder` named ".kovi-disk-test-" and a 36-character UUID (links and
// any other name stay untouched). Blocking, like `measure`.
void removeLeftoverTestFiles(const QString &folder);

// The Portuguese text of a failed file operation's errno.
QString writeErrorText(int errnoValue);

}
