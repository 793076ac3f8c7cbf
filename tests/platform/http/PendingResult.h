#pragma once

#include "platform/http/HttpSession.h"

#include <memory>
#include <mutex>
#include <optional>

namespace httptest {

// The result of a request started with HttpSession::start, filled in on the
// network thread and read by the test.
class PendingResult
{
public:
    HttpSession::Completion completion() const
    {
        return [state = m_state](HttpResult result) {
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            ++state->completions;
        };
    }
    bool done() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->result.has_value();
    }
    HttpResult result() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->result.value_or(HttpResult{});
    }
    int completions() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->completions;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::optional<HttpResult> result;
        int completions = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}
