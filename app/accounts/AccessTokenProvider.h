#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// Where every Drive-facing part gets the bearer token of a signed-in account.
// AuthManager is the one real provider; tests give a part a provider of their own.
//
// Both calls are awaited on the main thread. They never throw, never show anything
// and never wait for the user: a missing result is the failure (no such account,
// a refresh that failed, a keyring that is locked). Callers asking for one account
// while its refresh runs share that refresh; a forced refresh joins one that runs.
// A stop ends the caller's own wait only; the shared refresh goes on for the others.
// A refresh whose account is removed or signed out while it runs gives nothing and
// stores nothing.
class AccessTokenProvider
{
public:
    virtual ~AccessTokenProvider() = default;

    // A usable token of the account with this e-mail (as stored in its Account).
    virtual QCoro::Task<std::optional<QString>> validAccessToken(QString email, bool forceRefresh,
                                                                 std::stop_token stop = {}) = 0;
    // The current account's token; nothing while signed out.
    virtual QCoro::Task<std::optional<QString>> validAccessToken(bool forceRefresh, std::stop_token stop = {}) = 0;
};
