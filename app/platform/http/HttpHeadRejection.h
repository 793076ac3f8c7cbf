#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <optional>

// Why a response was refused at its head, before any body byte was read, so that
// a caller can tell "the server ignored the range" from "it sent another range" or
// from its own refusal, instead of seeing a bare stop.
struct HttpHeadRejection
{
    enum class Reason {
        rangeIgnored,        // a range was asked for and the whole body came (200)
        missingContentRange, // 206 without a "Content-Range" header
        wrongContentRange,   // 206 whose "Content-Range" is not the range asked for
        unexpectedStatus,    // another success status than the one a range needs
        refusedByCaller,     // the head callback refused it; see callerError
    };

    Reason reason = Reason::refusedByCaller;
    int status = 0;
    // The "Content-Range" value as received; absent when the header was missing.
    std::optional<QByteArray> contentRange;
    // The caller's own typed error for refusedByCaller.
    std::optional<PlatformError> callerError;

    static HttpHeadRejection byCaller(PlatformError error)
    {
        HttpHeadRejection rejection;
        rejection.callerError = std::move(error);
        return rejection;
    }
};

// What the head callback decides. A callback that answers true or false keeps
// working: true goes on, false stops without an error (HttpResponse::stoppedAtHead).
struct HttpHeadVerdict
{
    enum class Action { proceed, stop, reject };
    Action action = Action::proceed;
    std::optional<HttpHeadRejection> rejection;

    HttpHeadVerdict(bool proceed = true) : action(proceed ? Action::proceed : Action::stop) {}
    static HttpHeadVerdict proceed() { return HttpHeadVerdict(true); }
    static HttpHeadVerdict stop() { return HttpHeadVerdict(false); }
    static HttpHeadVerdict reject(HttpHeadRejection rejection)
    {
        HttpHeadVerdict verdict;
        verdict.action = Action::reject;
        verdict.rejection = std::move(rejection);
        return verdict;
    }
};

// What a session's rule (HttpSessionConfig::responseHeadCheck) makes of a final
// head: it passes, it is refused with an error, or the head alone cannot tell (a
// page sent without its type looks like any file) and the body's first bytes
// decide. Those bytes (up to bodyStartBytes, all of a shorter body) are held
// back until `judgeBodyStart` has seen them, so a refusal there, like one at the
// head, reaches no sink and no memory body: the request fails with a
// refusedByCaller head rejection carrying the rule's error.
struct HttpHeadJudgement
{
    static constexpr qsizetype bodyStartBytes = 1024;
    using BodyStartRule = std::function<std::optional<PlatformError>(QByteArrayView start)>;

    std::optional<PlatformError> refusal;
    BodyStartRule judgeBodyStart;

    // The plain forms: nothing passes, an error refuses.
    HttpHeadJudgement() = default;
    HttpHeadJudgement(std::nullopt_t) {}
    HttpHeadJudgement(PlatformError error) : refusal(std::move(error)) {}
    HttpHeadJudgement(std::optional<PlatformError> error) : refusal(std::move(error)) {}

    static HttpHeadJudgement byBodyStart(BodyStartRule rule)
    {
        HttpHeadJudgement judgement;
        judgement.judgeBodyStart = std::move(rule);
        return judgement;
    }
};
