#pragma once

#include <cstddef>
#include <functional>

// What a sink says about one piece of a body.
//   accepted: it took the piece; more may come.
//   pause:    it took the piece, but its queue is full: the session pauses the
//             request until the sink calls the resume function it was given.
//   failed:   it could not store the piece; the request ends with
//             UrlErrorCode::cannotWriteToFile carrying the errno.
struct SinkVerdict
{
    enum class Kind { accepted, pause, failed };
    Kind kind = Kind::accepted;
    int posixErrno = 0;

    static SinkVerdict accepted() { return {}; }
    static SinkVerdict pause() { return {Kind::pause, 0}; }
    static SinkVerdict failed(int posixErrno) { return {Kind::failed, posixErrno}; }
};

// Receives the body of a successful (2xx) response as it arrives, on the session's
// network thread. Bodies of other statuses stay in memory (HttpResponse::body), so
// an error page never lands in a download's file. One sink serves one request.
//
// A piece handed to write() is always taken (or failed) whole, never handed again,
// so every byte reaches the sink exactly once and in order, paused or not.
class HttpBodySink
{
public:
    virtual ~HttpBodySink() = default;

    // Called once on the network thread before the first piece. `resume` may be
    // called from any thread, any number of times, also after the request ended (it
    // then does nothing); it lets a paused request go on.
    virtual void bindResume(std::function<void()> resume) { (void)resume; }

    virtual SinkVerdict write(const char *data, std::size_t size) = 0;

    // Called once on the network thread when the transfer has ended, whatever the
    // outcome, if any piece was offered. `done` must then be called exactly once,
    // from any thread: with 0 once every accepted byte is stored, or with the errno
    // of the store that failed. The request completes only after `done`, so a
    // request that completes has all of its body in the sink's file.
    virtual void whenBodyStored(std::function<void(int posixErrno)> done) { done(0); }
};
