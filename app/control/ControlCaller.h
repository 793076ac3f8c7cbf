#pragma once

#include <QJsonObject>

// The program waiting on a control connection for its reply, as the command it
// asked for sees it. The server answers every caller within its answer time; a
// command that must wait for the user (an upload's question) leaves a reply for
// that moment first, so the caller learns the truth (the request waits in the
// window) instead of a failure, and the command goes on to honour the user's
// answer. Main thread only.
class ControlCaller {
public:
    virtual ~ControlCaller() = default;

    // True until the caller has been answered without this command's result.
    virtual bool waits() const = 0;

    // The reply the caller gets if the command has not finished in time. False
    // when the caller was already told that the command could not run: the
    // command must then change nothing and ask nobody.
    virtual bool replyMeanwhile(QJsonObject reply) = 0;
};

// A caller that waits as long as the command takes (a command run directly).
class PatientCaller final : public ControlCaller {
public:
    bool waits() const override { return true; }
    bool replyMeanwhile(QJsonObject) override { return true; }
};
