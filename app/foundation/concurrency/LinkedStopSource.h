#pragma once

#include <functional>
#include <memory>
#include <stop_token>

// A stop source that is also stopped when its parent token is: stopping a
// queue reaches its folders, their engines and their requests, while stopping
// one request leaves its engine running. Stops travel down only.
//
// The link is a std::stop_callback on the parent, removed when the child goes:
// a long-lived parent (the queue) that sees thousands of short children (the
// requests) keeps none of them. The link runs request_stop() of the child on
// the thread that stopped the parent; a parent stopped before the child was
// made gives a child that is stopped from the start.
//
// Movable, not copyable; tokens handed out stay valid after the source goes
// (they then never change again).
namespace Async {

class LinkedStopSource {
public:
    LinkedStopSource(); // no parent: stops only when asked
    explicit LinkedStopSource(std::stop_token parent);
    ~LinkedStopSource();
    LinkedStopSource(LinkedStopSource &&) noexcept;
    LinkedStopSource &operator=(LinkedStopSource &&) noexcept;
    LinkedStopSource(const LinkedStopSource &) = delete;
    LinkedStopSource &operator=(const LinkedStopSource &) = delete;

    std::stop_token token() const { return m_source.get_token(); }
    std::stop_source source() const { return m_source; }
    bool stop_requested() const { return m_source.stop_requested(); }
    // True when this call made the stop (it was not stopped before).
    bool request_stop() { return m_source.request_stop(); }

    // A new child of this source.
    LinkedStopSource child() const { return LinkedStopSource(token()); }

private:
    using Link = std::stop_callback<std::function<void()>>;

    std::stop_source m_source;
    std::unique_ptr<Link> m_link;
};

}
