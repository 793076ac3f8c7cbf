#pragma once

#include "platform/OneShotResult.h"
#include "platform/transferio/AssemblySources.h"
#include "platform/transferio/FileInstall.h"
#include "platform/transferio/InOrderMd5Follower.h"
#include "platform/transferio/ProgressiveJoin.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

// One file put together from parts while they arrive: the progressive join and
// the MD5 follower walk the same sources, so the digest is the digest of exactly
// the bytes in the merged file, and install() puts that very file in place, and
// only when its digest matched. The caller registers the parts (sources()), waits
// for finish(), and installs or abandons. On any failure, a digest that does not
// match included, the merged file is gone and the parts are as they were.
//
// How a segmented download uses it (names of files are the caller's):
//   - mergedPath: the hidden merge file beside the destination;
//   - a complete part from an earlier run: addFinishedFile(part, {start, length});
//   - a saved head: addGrowingFile(head, {start, H}) and markWritten(id, H);
//   - a range that streams: create its staging file, id = addGrowingFile(staging,
//     {start + H, length - H}), and give its QueuedFileSink writtenReporter(id);
//     renaming or joining the files afterwards changes nothing here;
//   - finish(), then install(destination, ...) or abandon().
class VerifiedFileAssembly
{
public:
    struct Options
    {
        QString mergedPath;
        std::int64_t totalBytes = 0;
        // The digest the file must have (any letter case). Without one, no digest is
        // computed and none is compared.
        std::optional<QByteArray> expectedMd5;
        // How the join copies (ProgressiveJoin::Options::copy); tests make it fail.
        ProgressiveJoin::CopyChunk joinCopy;
    };

    struct Outcome
    {
        int error = 0;           // errno; ECANCELED when the wait was stopped
        std::int64_t size = 0;   // of the merged file, once joined
        QByteArray md5Hex;       // lower case; empty when no digest was asked for
        bool md5Matches = false; // true also when no digest was asked for
    };

    explicit VerifiedFileAssembly(Options options);
    // Stops and removes the merged file unless it was installed.
    ~VerifiedFileAssembly();
    VerifiedFileAssembly(const VerifiedFileAssembly &) = delete;
    VerifiedFileAssembly &operator=(const VerifiedFileAssembly &) = delete;

    // Creates the merged file and starts joining (and hashing). Returns 0 or errno.
    int open();
    AssemblySources &sources() { return *m_sources; }

    // Waits until the whole file is joined, synced and hashed, or the stop (the
    // assembly goes on after a stopped wait).
    Outcome finish(std::stop_token stop);
    QFuture<Outcome> whenFinished(std::stop_token stop);

    // Puts the merged file at `destination` once it finished well and its digest
    // matched; EBADMSG when it did not match, EBUSY before it finished.
    int install(const QString &destination, ExistingDestination existing);
    void abandon();

    std::int64_t joinedBytes() const { return m_join.joinedBytes(); }
    bool joinCopiesThroughMemory() const { return m_join.copiesThroughMemory(); }
    std::int64_t hashedBytes() const { return m_follower ? m_follower->hashedBytes() : 0; }

private:
    void settle();

    Options m_options;
    std::shared_ptr<AssemblySources> m_sources;
    ProgressiveJoin m_join;
    std::unique_ptr<InOrderMd5Follower> m_follower;

    std::mutex m_mutex;
    std::optional<int> m_joinResult;
    std::optional<InOrderMd5Follower::Outcome> m_hashResult;
    bool m_settled = false;
    OneShotResult<Outcome> m_outcome;
};
