#pragma once

#include <QString>

#include <utility>

// The status of a queued transfer: its state, and the user's text when it failed.
// Downloads and uploads name their states apart (one is "downloading", the other
// "uploading", and their orders differ), so each passes its own enumeration with
// the case it runs in; the rules on top of a state are written once, here. The
// enumeration needs the cases waiting, paused, done, skipped, cancelled and
// failed.
template <typename State, State runningState>
struct TransferStatus {
    State state = State::waiting;
    QString failureMessage; // the user text of `failed`

    static TransferStatus failed(QString message) { return {State::failed, std::move(message)}; }
    // Two failures are the same only with the same text: a new text is news to a row.
    bool operator==(const TransferStatus &other) const
    {
        return state == other.state && (state != State::failed || failureMessage == other.failureMessage);
    }
    // Waiting or running: what pause and the checkpoint at quit act on.
    bool isActive() const { return state == State::waiting || state == runningState; }
    // Done, skipped or cancelled: what "clear finished" removes.
    bool isFinished() const { return state == State::done || state == State::skipped || state == State::cancelled; }
    // The state's raw text ("waiting", "downloading", ...) as views and the control
    // socket read it, from the owner's `rawStateText(State)`.
    QString rawValue() const { return rawStateText(state); }
};
